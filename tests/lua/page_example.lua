-- Runs the example of a reference page as a reader would: the first Lua block
-- of its "## Example" section, saved as example.lua and started from the
-- project root with the command the page gives (an indented line such as
-- `NAME=value lua5.1 example.lua`), against the given build instead of
-- build/release. Another indented line, when the section has one, starts the
-- servers the example needs first: it prints a line `export NAME=value ...`
-- whose variables the example runs with, and serves until a line on its
-- stdin.
--
-- What the example writes to its standard output, whoever writes it (a print,
-- a module, a peer that shares the stream), is compared line by line with the
-- block's `--> text` comments taken in page order: one comment per printed
-- line, none left over on either side, and the output ends with a newline.
-- Two lines agree when they are equal with blanks compared as one space,
-- also once a trailing "(remark)" of the page's text is left out.
-- "..." in the page's text stands for any text within that one line: what
-- differs between runs (a process id, a time) is shown so, and nothing else
-- may be left unsaid. Standard error is not compared.
local LinePeer = require "line_peer"

local PageExample = {}

local function read(path)
  local f = assert(io.open(path, "rb"))
  local text = f:read("*a")
  f:close()
  return text
end

local function write(path, text)
  local f = assert(io.open(path, "wb"))
  f:write(text)
  f:close()
end

local function squeeze(text)
  return (text:gsub("%s+", " "):gsub("^ ", ""):gsub(" $", ""))
end

local function shellQuote(text)
  return "'" .. text:gsub("'", "'\\''") .. "'"
end

-- The `--> text` comments of a Lua block, in order: {line = n, text = ...}.
function PageExample.expectedLines(block)
  local expected, number = {}, 0
  for line in (block .. "\n"):gmatch("([^\n]*)\n") do
    number = number + 1
    local text = line:match("^%s*%-%->(.*)$") or line:match("%s%-%->(.*)$")
    if text then expected[#expected + 1] = {line = number, text = squeeze(text)} end
  end
  return expected
end

-- The page's example: its Lua block, the environment of its run command and
-- the printed lines it promises, in page order.
function PageExample.parse(pageText)
  local section = pageText:match("\n## Example[^\n]*\n(.-)\n## ") or pageText:match("\n## Example[^\n]*\n(.*)$")
  if not section then return nil, "no \"## Example\" section" end
  local block = section:match("```lua\n(.-)\n```")
  if not block then return nil, "no Lua block in the example section" end

  local outside = section:gsub("```.-```", "")
  local command, start
  for line in (outside:gsub("\\\n%s*", " ") .. "\n"):gmatch("([^\n]*)\n") do
    if line:match("^    ") and line:match("example%.lua%s*$") then
      command = line
    elseif line:match("^    %S") then
      if start then return nil, "more than one command besides the run command" end
      start = line:gsub("^%s+", ""):gsub("%s+$", "")
    end
  end
  if not command then return nil, "no indented `... lua5.1 example.lua` command" end
  local env = {}
  local rest = command:gsub("^%s+", "")
  while true do
    local name, value, after = rest:match('^([%w_]+)="([^"]*)"%s+(.*)$')
    if not name then name, value, after = rest:match("^([%w_]+)=(%S*)%s+(.*)$") end
    if not name then break end
    env[#env + 1] = {name = name, value = value}
    rest = after
  end
  if not rest:match("^l[%w.]+ example%.lua%s*$") then
    return nil, "the run command is not `[NAME=value ...] lua5.1 example.lua`: " .. command
  end

  return {block = block, env = env, expected = PageExample.expectedLines(block), start = start}
end

-- The Lua pattern of a page's text: literal but for its "..." placeholders.
local function pattern(text)
  local parts, at = {}, 1
  repeat
    local from = text:find("...", at, true)
    parts[#parts + 1] = text:sub(at, from and from - 1):gsub("[%^%$%(%)%%%.%[%]%*%+%-%?]", "%%%0")
    at = from and from + 3
  until not at
  return "^" .. table.concat(parts, ".-") .. "$"
end

-- Whether a printed line (squeezed) reads as the page's text says.
local function agrees(printed, text)
  if printed:match(pattern(text)) then return true end
  local bare = squeeze(text:gsub("%s*%b()$", ""))
  return bare ~= text and printed:match(pattern(bare)) ~= nil
end

-- Compares what an example wrote to its standard output with the page's
-- lines (as expectedLines gives them); gives true, or false and the first
-- difference with both listings.
function PageExample.compare(expected, output)
  local printed = {}
  for line in output:gmatch("([^\n]*)\n") do printed[#printed + 1] = line end
  local unfinished = output:match("([^\n]+)$")
  local problem
  for i = 1, math.max(#expected, #printed) do
    local want, got = expected[i], printed[i]
    if not want then
      problem = string.format("printed line %d %q is not on the page", i, got)
    elseif not got then
      problem = string.format("the page says %q (block line %d) where nothing more was printed", want.text, want.line)
    elseif not agrees(squeeze(got), want.text) then
      problem = string.format("printed line %d is %q where the page says %q (block line %d)", i, got, want.text,
        want.line)
    end
    if problem then break end
  end
  if not problem and unfinished then
    problem = string.format("the output ends in the middle of a line: %q", unfinished)
  end
  if not problem then return true end
  local listing = {problem, "the page says:"}
  for _, want in ipairs(expected) do listing[#listing + 1] = "  " .. want.text end
  listing[#listing + 1] = "the example printed:"
  for _, got in ipairs(printed) do listing[#listing + 1] = "  " .. got end
  if unfinished then listing[#listing + 1] = "  " .. unfinished .. " (no newline)" end
  return false, table.concat(listing, "\n")
end

-- Runs the example of the page with `interpreter` against the build in
-- `buildDir` (absolute); gives true, or false and what went wrong.
function PageExample.run(pagePath, interpreter, buildDir)
  local example, problem = PageExample.parse(read(pagePath))
  if not example then return false, problem end
  local dir = os.tmpname()
  os.remove(dir)
  assert(os.execute("mkdir " .. dir) == 0)
  local function inBuild(text) return (text:gsub("build/release%f[^%w_]", buildDir)) end
  write(dir .. "/example.lua", inBuild(example.block) .. "\n")

  local env = {}
  local servers
  if example.start then
    servers = LinePeer.open(inBuild(example.start))
    local line
    repeat line = servers.out:read("*l") until line == nil or line:match("^%s*export ")
    if not line then
      servers:close()
      assert(os.execute("rm -rf " .. dir) == 0)
      return false, "`" .. example.start .. "` printed no `export` line"
    end
    for name, value in line:gmatch("([%w_]+)=(%S+)") do env[#env + 1] = name .. "=" .. shellQuote(value) end
  end
  for _, e in ipairs(example.env) do env[#env + 1] = e.name .. "=" .. shellQuote(inBuild(e.value)) end
  local command = string.format("env %s %s %s >%s 2>%s", table.concat(env, " "), interpreter,
    dir .. "/example.lua", dir .. "/stdout", dir .. "/stderr")
  local status = os.execute(command)
  if servers then servers:close() end
  local stdout, stderr = read(dir .. "/stdout"), read(dir .. "/stderr")
  assert(os.execute("rm -rf " .. dir) == 0)

  if status ~= 0 then return false, "the example failed:\n" .. stdout .. stderr end
  local ok, difference = PageExample.compare(example.expected, stdout)
  if not ok then return false, difference .. "\nits standard error:\n" .. stderr end
  return true
end

return PageExample
