-- Demo: a native class seen from Lua through the object bridge.
-- Run by scripts/demo.sh with LUA_CPATH pointing at the build's module directory.

local bank = require "lgexample_a"

local function show(label, ...)
  print(string.format("%-44s %s", label, table.concat({...}, "  ")))
end

-- Runs f and prints the error Lua sees, as a script would when it catches one.
local function try(label, f)
  local ok, err = pcall(f)
  show(label, ok and "ok" or ("error: " .. tostring(err)))
end

print("== class Account from module lgexample_a ==")
local ana = bank.Account("ana", 100)
local bea = bank.Account:new("bea")
show("tostring(ana)", tostring(ana))
show("ana.owner, ana.balance", ana.owner, ana.balance)
show("ana:Deposit(25)", ana:Deposit(25))
show("ana:Withdraw(40)", ana:Withdraw(40))
ana:TransferTo(bea, 35)
show("after ana:TransferTo(bea, 35)", "ana " .. ana.balance, "bea " .. bea.balance)
ana.owner = "Ana Ruiz"
show("after ana.owner = 'Ana Ruiz'", ana.owner)
show("accounts made by this module", bank.Created(), "(property: " .. bea.created .. ")")

print()
print("== errors ==")
try("ana:Withdraw(1000)", function() return ana:Withdraw(1000) end)
try("ana:Deposit('lots')", function() return ana:Deposit("lots") end)
try("ana:Deposit(-5)", function() return ana:Deposit(-5) end)
try("ana.nickname", function() return ana.nickname end)
try("ana.balance = 0", function() ana.balance = 0 end)
try("bank.Account()", function() return bank.Account() end)
try("bank.Account.Deposit({}, 1)", function() return bank.Account.Deposit({}, 1) end)

print()
print("== a second module with a class of the same name ==")
local other = require "lgexample_b"
local carl = other.Account("carl", 5)
show("modules' own counts (a, b)", bank.Created(), other.Created())
try("ana:TransferTo(carl, 1)", function() ana:TransferTo(carl, 1) end)
