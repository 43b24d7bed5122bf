-- Every reference page's example, run as the page says against this build,
-- prints what the page shows.
local PageExample = require "page_example"

local interpreter = assert(os.getenv("EXAMPLE_LUA"), "EXAMPLE_LUA is not set: run the specs through ctest")
local buildDir = assert(os.getenv("LUA_MODULE_DIR")):gsub("/lua$", "")

local pages = {}
for name in io.popen("ls docs/*.md"):lines() do
  if name ~= "docs/README.md" then pages[#pages + 1] = name end
end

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
