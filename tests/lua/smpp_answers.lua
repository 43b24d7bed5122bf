-- Answers a shortwire Server's script may give to a bind and to a submit, and
-- the command_status the SMPP session gets for each. The Norvik-mode spec
-- gives them through `done`, the poll-mode one through ReplyCommand, so both
-- ways of answering are held to the same table.
local Answers = {}

local ROK, RINVSRCADR, RINVDSTADR, RBINDFAIL, RINVPASWD, RINVSYSID = 0x00, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F
local RSUBMITFAIL, RUNKNOWNERR = 0x45, 0xFF

-- Stands for an answer given with no argument at all.
Answers.NONE = setmetatable({}, { __tostring = function() return "no argument" end })

-- { label, answer, status of the bind, status of the submit }. A number that
-- is no 32-bit result (not finite, or out of range) is the request's refusal,
-- login 5 (ESME_RBINDFAIL) and delivery 4 (ESME_RUNKNOWNERR), never the low
-- bits that happen to be 0 or another result. The texts are no number to
-- `done`, and read as one by ReplyCommand: refused either way.
Answers.cases = {
  { "no argument", Answers.NONE, ROK, ROK },
  { "0", 0, ROK, ROK },
  { "1", 1, RINVSYSID, RSUBMITFAIL },
  { "3", 3, RINVSRCADR, RINVDSTADR },
  { "2.75 (cut to 2)", 2.75, RINVPASWD, RINVSRCADR },
  { "13 (no such result)", 13, RBINDFAIL, RUNKNOWNERR },
  { "0/0", 0 / 0, RBINDFAIL, RUNKNOWNERR },
  { "math.huge", math.huge, RBINDFAIL, RUNKNOWNERR },
  { "-math.huge", -math.huge, RBINDFAIL, RUNKNOWNERR },
  { "2^32", 2 ^ 32, RBINDFAIL, RUNKNOWNERR },
  { "2^40", 2 ^ 40, RBINDFAIL, RUNKNOWNERR },
  { "2^32 + 1", 2 ^ 32 + 1, RBINDFAIL, RUNKNOWNERR },
  { "2^32 + 13", 2 ^ 32 + 13, RBINDFAIL, RUNKNOWNERR },
  { "-2^32 + 3", -2 ^ 32 + 3, RBINDFAIL, RUNKNOWNERR },
  { '"4294967296"', "4294967296", RBINDFAIL, RUNKNOWNERR },
  { '"nan"', "nan", RBINDFAIL, RUNKNOWNERR },
}

-- Calls answer with the case's answer as its only argument, or with none.
function Answers.give(answer, given)
  if given == Answers.NONE then return answer() end
  return answer(given)
end

return Answers
