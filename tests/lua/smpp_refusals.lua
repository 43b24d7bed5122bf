-- Every answer with a command_status other than 0 that a shortwire Server and
-- Client write, byte for byte, as SMPP 3.4 peers expect them: a submit_sm_resp
-- that refuses is its header alone, the other responses keep their body, and a
-- refused message is given no message_id. Requests are built here from the PDU
-- layout; the answers are written out in full (length, id, status, sequence,
-- body), as the PDUs written through libsmpp34 had them, but that a refused
-- submit_multi_resp no longer carries the message_id it used to spend.
local Refusals = {}

local function hex(bytes)
  return (bytes:gsub(".", function(c) return ("%02x"):format(c:byte()) end))
end

local function u32(n) return ("%08x"):format(n) end

local function cstring(text) return hex(text) .. "00" end

-- A PDU's bytes in hex; body in hex.
local function pdu(id, sequence, body, status)
  body = body or ""
  return u32(16 + #body / 2) .. u32(id) .. u32(status or 0) .. u32(sequence) .. body
end

-- esm_class up to the short message.
local function messageFields(text)
  return "000000" .. "00" .. "00" .. "00000000" .. ("%02x"):format(#text) .. hex(text)
end

-- submit_sm (or deliver_sm, id 5) from 100 to 200.
local function submit(sequence, text, id)
  return pdu(id or 4, sequence, cstring("") .. "0101" .. cstring("100") .. "0101" .. cstring("200") .. messageFields(text))
end

local function multi(sequence, destinations, text)
  local body = cstring("") .. "0101" .. cstring("100") .. ("%02x"):format(#destinations)
  for _, destination in ipairs(destinations) do body = body .. "010101" .. cstring(destination) end
  return pdu(0x21, sequence, body .. messageFields(text))
end

local BIND = { receiver = 1, transmitter = 2, transceiver = 9 }

local function bind(kind, sequence, systemId, range)
  return pdu(BIND[kind], sequence, cstring(systemId) .. cstring("pw") .. cstring("") .. "340000" .. cstring(range or ""))
end

-- The request without its last byte, its command_length told so.
local function cutShort(request)
  return u32(#request / 2 - 1) .. request:sub(9, -3)
end

-- 80,000 bytes, over the 73,728 read; only its header counts.
local function tooLong(id, sequence)
  return u32(80000) .. u32(id) .. u32(0) .. u32(sequence) .. ("00"):rep(80000 - 16)
end

Refusals.hex = hex

-- { name, bind mode of the session first (nil: none), steps... }; a step is
-- { request, the script's answer to the one task it makes (nil: it makes
-- none), the answer the session gets }.
Refusals.server = {
  { "submit_sm before a bind", nil, { submit(5, "0"), nil, "00000010 80000004 00000004 00000005" } },
  { "submit_multi before a bind", nil, { multi(5, { "200" }, "0"), nil, "00000012 80000021 00000004 00000005 0000" } },
  { "submit_sm on a receiver bind", "receiver", { submit(6, "0"), nil, "00000010 80000004 00000004 00000006" } },
  { "submit_multi on a receiver bind", "receiver",
    { multi(6, { "200" }, "0"), nil, "00000012 80000021 00000004 00000006 0000" } },
  { "submit_sm the script refuses", "transmitter",
    { submit(7, "x"), 1, "00000010 80000004 00000045 00000007" },
    { submit(8, "x"), 2, "00000010 80000004 0000000a 00000008" },
    { submit(9, "x"), 3, "00000010 80000004 0000000b 00000009" },
    { submit(10, "x"), 4, "00000010 80000004 000000ff 0000000a" },
    { submit(11, "x"), 13, "00000010 80000004 000000ff 0000000b" },
    -- The refused ones spent no message_id: the first accepted gets "1".
    { submit(12, "x"), 0, "00000012 80000004 00000000 0000000c 3100" } },
  { "submit_multi without destinations", "transceiver",
    { multi(8, {}, "0"), nil, "00000012 80000021 00000033 00000008 0000" } },
  { "binds the script refuses", nil,
    { bind("receiver", 3, "u"), 1, "00000015 80000001 0000000f 00000003 736d736300" },
    { bind("transmitter", 4, "u"), 2, "00000015 80000002 0000000e 00000004 736d736300" },
    { bind("transceiver", 5, "u"), 3, "00000015 80000009 0000000a 00000005 736d736300" },
    { bind("receiver", 6, "u"), 4, "00000015 80000001 00000003 00000006 736d736300" },
    { bind("transmitter", 7, "u"), 5, "00000015 80000002 0000000d 00000007 736d736300" },
    { bind("transceiver", 8, "u"), 13, "00000015 80000009 0000000d 00000008 736d736300" } },
  { "a bind whose range needs backtracking", nil,
    { bind("transmitter", 3, "u", "(a)\\1"), nil, "00000015 80000002 0000000a 00000003 736d736300" } },
  { "a second bind", "transceiver",
    { bind("receiver", 3, "u"), nil, "00000015 80000001 00000005 00000003 736d736300" },
    { bind("transceiver", 4, "u"), nil, "00000015 80000009 00000005 00000004 736d736300" } },
  { "PDUs over 73,728 bytes", "transceiver",
    { tooLong(0x04, 0x4d), nil, "00000010 80000004 00000001 0000004d" },
    { tooLong(0x21, 0x4e), nil, "00000012 80000021 00000001 0000004e 0000" },
    { tooLong(0x05, 0x4f), nil, "00000011 80000005 00000001 0000004f 00" },
    { tooLong(0x09, 0x50), nil, "00000011 80000009 00000001 00000050 00" },
    { tooLong(0x15, 0x51), nil, "00000010 80000015 00000001 00000051" },
    { tooLong(0x06, 0x52), nil, "00000010 80000006 00000001 00000052" },
    { tooLong(0x44, 0x53), nil, "00000010 80000000 00000003 00000053" },
    -- A response cannot carry sequence 0: generic_nack ESME_RSYSERR instead.
    { tooLong(0x04, 0), nil, "00000010 80000000 00000008 00000000" } },
  { "a PDU over 73,728 bytes before a bind", nil, { tooLong(0x04, 0x4d), nil, "00000010 80000004 00000001 0000004d" } },
  { "commands a centre does not take", "transceiver",
    { pdu(0x44, 9), nil, "00000010 80000000 00000003 00000009" },
    { pdu(0x03, 10, cstring("1") .. "0101" .. cstring("100")), nil, "00000010 80000000 00000003 0000000a" },
    { submit(11, "x", 0x05), nil, "00000010 80000000 00000003 0000000b" } },
  -- The session stays open: it was closed on these while libsmpp34 read PDUs.
  { "requests that do not read", "transceiver",
    { cutShort(submit(9, "x")), nil, "00000010 80000000 00000002 00000009" },
    { submit(0, "x"), nil, "00000010 80000000 00000002 00000000" } },
}

-- { name, request the centre sends a bound Client, the Client's answer }.
Refusals.client = {
  { "deliver_sm over 73,728 bytes", tooLong(0x05, 0x4d), "00000011 80000005 00000001 0000004d 00" },
  { "submit_sm over 73,728 bytes", tooLong(0x04, 0x4e), "00000010 80000004 00000001 0000004e" },
  { "submit_multi over 73,728 bytes", tooLong(0x21, 0x4f), "00000012 80000021 00000001 0000004f 0000" },
  { "bind_transceiver over 73,728 bytes", tooLong(0x09, 0x50), "00000011 80000009 00000001 00000050 00" },
  { "enquire_link over 73,728 bytes", tooLong(0x15, 0x51), "00000010 80000015 00000001 00000051" },
  { "an unknown command over 73,728 bytes", tooLong(0x44, 0x52), "00000010 80000000 00000003 00000052" },
  { "deliver_sm over 73,728 bytes, sequence 0", tooLong(0x05, 0), "00000010 80000000 00000008 00000000" },
  { "an unknown command", pdu(0x44, 9), "00000010 80000000 00000003 00000009" },
  { "submit_sm", submit(10, "x"), "00000010 80000000 00000003 0000000a" },
  { "submit_multi", multi(11, { "200" }, "x"), "00000010 80000000 00000003 0000000b" },
  { "bind_transceiver", bind("transceiver", 12, "u"), "00000010 80000000 00000003 0000000c" },
  { "deliver_sm cut short", cutShort(submit(13, "x", 0x05)), "00000010 80000000 00000002 0000000d" },
  { "deliver_sm of sequence 0", submit(0, "x", 0x05), "00000010 80000000 00000002 00000000" },
}

return Refusals
