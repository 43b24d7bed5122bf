-- Every reference page's example, run as the page says against this build,
-- prints what the page shows.
local PageExample = require "page_example"

local interpreter = assert(os.getenv("BUSTED_LUA"), "BUSTED_LUA is not set: run the specs through ctest")
local buildDir = assert(os.getenv("LUA_MODULE_DIR")):gsub("/lua$", "")

local pages = {}
for name in io.popen("ls docs/*.md"):lines() do
  if name ~= "docs/README.md" then pages[#pages + 1] = name end
end

-- The comparison alone: a block's `-->` lines against what was printed.
describe("the page runner's comparison", function()
  local cases = {
    {"the printed lines in order", "print(1)  --> 1\nprint(2)\n  --> 2\n", "1\n2\n", true},
    {"blanks as one space", 'print(true, 3)  --> true  3\n', "true\t3\n", true},
    {"a trailing remark left out", 'print("OK")  --> OK (the default answer)\n', "OK\n", true},
    {"a trailing remark printed", 'print("OK (x)")  --> OK (x)\n', "OK (x)\n", true},
    {"an empty line as a remark", 'print("")  --> (empty: no value)\n', "\n", true},
    {"a placeholder", 'print(pid)  --> pid ..., up ... ms\n', "pid 4711, up 12 ms\n", true},
    {"a text with pattern characters", 'print(x)  --> 100% sure [a-z]+\n', "100% sure [a-z]+\n", true},
    {"a text ending in a full stop", 'print(x)  --> requires version 1.\n', "requires version 1.\n", true},
    {"a body glued to the line", "print(count)  --> 2\n", "reply to GET /reportreply to GET /report2\n", false},
    {"two lines glued", "print(1)  --> 1\nprint(2)  --> 2\n", "12\n", false},
    {"an extra line", "print(1)  --> 1\n", "1\n2\n", false},
    {"an extra empty line", "print(1)  --> 1\n", "1\n\n", false},
    {"a missing line", "print(1)  --> 1\nprint(2)  --> 2\n", "1\n", false},
    {"lines out of order", "print(1)  --> 1\nprint(2)  --> 2\n", "2\n1\n", false},
    {"one print of two lines shown as one", 'print("a\\nb")  --> a b\n', "a\nb\n", false},
    {"a line without its newline", "io.write(1)  --> 1\n", "1", false},
    {"a last line without its newline", "print(1)  --> 1\n", "1\n2", false},
    {"a wrong remark", 'print("OK (x)")  --> OK (y)\n', "OK (x)\n", false},
    {"a placeholder spans one line only", "print(a)  --> a ...\n", "a 1\nb\n", false},
    {"a dot is no wildcard", "print(x)  --> a.c\n", "abc\n", false},
    {"a prefix is not the line", "print(x)  --> true\n", "true 3\n", false},
  }
  for _, case in ipairs(cases) do
    local name, block, printed, agrees = case[1], case[2], case[3], case[4]
    it((agrees and "accepts " or "refuses ") .. name, function()
      local ok, problem = PageExample.compare(PageExample.expectedLines(block), printed)
      assert(ok == agrees, problem or "accepted")
    end)
  end

  -- A page run whole: what counts is the example's standard output, not only
  -- what its prints were given.
  it("compares a page's run by its standard output", function()
    local function runPage(block)
      local page = os.tmpname()
      local f = assert(io.open(page, "w"))
      f:write("# page\n\n## Example\n\n    lua5.1 example.lua\n\n```lua\n", block, "\n```\n")
      f:close()
      local ok, problem = PageExample.run(page, interpreter, buildDir)
      os.remove(page)
      return ok, problem
    end
    assert(runPage('io.write("body\\n")  --> body\nprint(2)  --> 2'))
    local ok, problem = runPage('io.write("reply to GET /report")\nprint(2)  --> 2')
    assert.is_false(ok)
    assert.matches('printed line 1 is "reply to GET /report2"', problem, 1, true)
  end)
end)

describe("the reference pages' examples", function()
  it("cover every module page", function()
    assert.is_true(#pages >= 30)
  end)
  for _, page in ipairs(pages) do
    it(page, function()
      local ok, problem = PageExample.run(page, interpreter, buildDir)
      assert(ok, problem)
    end)
  end
end)
