-- Runs the example of a reference page as a reader would: the first Lua block
-- of its "## Example" section, saved as example.lua and started from the
-- project root with the command the page gives (an indented line such as
-- `NAME=value lua5.1 example.lua`), against the given build instead of
-- build/release. Another indented line, when the section has one, starts the
-- servers the example needs first: it prints a line `export NAME=value ...`
-- whose variables the example runs with, and serves until a line on its
-- stdin. Each line that prints and carries a `--> text` comment (or
-- is followed by a line of its own with one) must print that text first (blanks compared as one space; a trailing
-- "(remark)" may be left out of the output).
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

-- The page's example: its Lua block, the environment of its run command and
-- the printed lines it promises, by line of the block.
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

  -- A `--> text` line of its own belongs to the print on the line above.
  local expected, number, lastPrint = {}, 0, nil
  for line in (block .. "\n"):gmatch("([^\n]*)\n") do
    number = number + 1
    local alone = line:match("^%s*%-%->(.*)$")
    local text = line:match("print.*%-%->(.*)$")
    if alone and lastPrint then
      expected[lastPrint] = squeeze(alone)
    elseif text then
      expected[number] = squeeze(text)
    end
    if line:match("print%(") then lastPrint = number end
  end
  return {block = block, env = env, expected = expected, start = start}
end

local wrapper = [[
local out = assert(io.open(arg[2], "w"))
local source = "@" .. arg[1]
local realPrint = print
print = function(...)
  local info = debug.getinfo(2, "Sl")
  if info and info.source == source then
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
    out:write(info.currentline, "\t", (table.concat(parts, " "):gsub("\n", " ")), "\n")
    out:flush()
  end
  return realPrint(...)
end
dofile(arg[1])
out:close()
]]

local function matches(actual, expected)
  if actual == expected then return true end
  local bare = squeeze(expected:gsub("%s*%b()$", ""))
  return bare ~= expected and actual == bare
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
  write(dir .. "/wrapper.lua", wrapper)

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
  local command = string.format("env %s %s %s %s %s >%s 2>&1", table.concat(env, " "), interpreter,
    dir .. "/wrapper.lua", dir .. "/example.lua", dir .. "/printed", dir .. "/output")
  local status = os.execute(command)
  if servers then servers:close() end
  local output = read(dir .. "/output")
  local printed = {}
  for number, text in read(dir .. "/printed"):gmatch("(%d+)\t([^\n]*)") do
    number = tonumber(number)
    if printed[number] == nil then printed[number] = squeeze(text) end
  end
  assert(os.execute("rm -rf " .. dir) == 0)

  if status ~= 0 then return false, "the example failed:\n" .. output end
  local wrong = {}
  local numbers = {}
  for number in pairs(example.expected) do numbers[#numbers + 1] = number end
  table.sort(numbers)
  for _, number in ipairs(numbers) do
    local want, got = example.expected[number], printed[number]
    if got == nil or not matches(got, want) then
      wrong[#wrong + 1] = string.format("line %d: the page says %q, the example printed %s", number, want,
        got and string.format("%q", got) or "nothing")
    end
  end
  if #wrong > 0 then return false, table.concat(wrong, "\n") .. "\n" .. output end
  return true
end

return PageExample
