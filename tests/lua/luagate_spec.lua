-- The bridge seen from Lua: two example modules built from one C++ class "Account"
-- loaded into one process, each with its own class and statics.

describe("luagate example modules", function()
  local a = require "lgexample_a"
  local b = require "lgexample_b"

  it("registers each module table under its name", function()
    assert.are.equal(a, package.loaded.lgexample_a)
    assert.are.equal(b, lgexample_b)
    assert.are_not.equal(a.Account, b.Account)
  end)

  it("keeps separate statics per module", function()
    local beforeA, beforeB = a.Created(), b.Created()
    local x = a.Account("x")
    a.Account("y")
    b.Account("z")
    assert.are.equal(beforeA + 2, a.Created())
    assert.are.equal(beforeB + 1, b.Created())
    assert.are.equal(a.Created(), x.created)
  end)

  it("calls methods and reads and writes properties", function()
    local acc = a.Account("ana", 10)
    assert.are.equal(15, acc:Deposit(5))
    assert.are.equal(12, acc:Withdraw(3))
    assert.are.equal(12, acc.balance)
    acc.owner = "bea"
    assert.are.equal("bea", acc.owner)
    assert.are.equal(getmetatable(acc), a.Account)
    assert.matches("^Account %(0?x?%x+%)$", tostring(acc))
    local other = a.Account:new("carl")
    acc:TransferTo(other, 2)
    assert.are.same({10, 2}, {acc.balance, other.balance})
  end)

  it("reports errors with Lua's messages", function()
    local acc = a.Account("dan", 1)
    local ok, err = pcall(function() return acc:Withdraw(5) end)
    assert.is_false(ok)
    assert.are.equal("insufficient funds: balance 1, asked 5", err)
    -- the position of the calling Lua code comes first, as with Lua's own checks
    -- (not a tail call: LuaJIT drops the caller's frame and with it the name)
    local _, positioned = pcall(function() acc:Deposit({}) end)
    assert.matches("luagate_spec%.lua:%d+: bad argument #1 to 'Deposit' %(number expected, got table%)$", positioned)
    assert.has_error(function() acc:Deposit("lots") end,
      "bad argument #1 to 'Deposit' (number expected, got string)")
    assert.has_error(function() acc:Deposit(-1) end,
      "bad argument #1 to 'Deposit' (amount must be positive)")
    assert.has_error(function() return acc.missing end,
      "__index: the value 'missing' does not exist")
    assert.has_error(function() acc.balance = 3 end,
      "__newindex: el valor 'balance' no existe")
    assert.has_error(function() a.Account("g", -1) end, "an account cannot open overdrawn")
    assert.has_error(function() a.Account() end, "bad argument #1 to 'Account' (string expected, got no value)")
  end)

  it("refuses amounts that would overflow a balance, moving nothing", function()
    local rich, poor = a.Account("h"), a.Account("i", 1)
    rich:Deposit(2^62)
    assert.has_error(function() rich:Deposit(2^62) end,
      "bad argument #1 to 'Deposit' (amount would overflow the balance)")
    assert.are.equal(2^62, rich.balance)
    poor:Deposit(2^62)
    assert.has_error(function() poor:TransferTo(rich, 2^62) end,
      "bad argument #2 to 'TransferTo' (amount would overflow the balance)")
    assert.are.same({2^62, 2^62}, {poor:Withdraw(1), rich.balance})
    poor:TransferTo(poor, 2^62)
    assert.are.equal(2^62, poor.balance)
  end)

  it("refuses an object of the other module's class", function()
    local mine, theirs = a.Account("e", 5), b.Account("f", 5)
    assert.has_error(function() mine:TransferTo(theirs, 1) end,
      "bad argument #1 to 'TransferTo' (Account expected, got userdata)")
    assert.has_error(function() a.Account.Deposit(theirs, 1) end,
      "bad argument #1 to 'Deposit' (Account expected, got userdata)")
    assert.are.equal(5, theirs.balance)
  end)
end)
