#pragma once
// The example class "Account", compiled into both example modules: methods,
// properties and errors as Lua sees them. Each module that includes it carries its
// own copy of the class, statics included.

#include "luagate.h"

#include <limits>
#include <stdexcept>
#include <string>

class CAccount : public LuaGate::RawObjectWithProperties<CAccount> {
public:
    static const char className[];
    static const RegType methods[];
    static const RegType getters[];
    static const RegType setters[];
    static inline int s_created = 0; // accounts made by this module

    // Account(owner [, opening balance])
    explicit CAccount(lua_State* L)
        : m_owner(LuaGate::checkstring(L, 1)), m_balance(LuaGate::optinteger(L, 2, 0))
    {
        if (m_balance < 0)
            throw std::invalid_argument("an account cannot open overdrawn");
        ++s_created;
    }

    int Deposit(lua_State* L)
    {
        const lua_Integer amount = CheckAmount(L, 2);
        CheckRoom(L, m_balance, amount, 2);
        m_balance += amount;
        lua_pushinteger(L, m_balance);
        return 1;
    }

    int Withdraw(lua_State* L)
    {
        Take(CheckAmount(L, 2));
        lua_pushinteger(L, m_balance);
        return 1;
    }

    // account:TransferTo(other, amount): other must be an Account of the same module.
    int TransferTo(lua_State* L)
    {
        CAccount* other = check(L, 2);
        const lua_Integer amount = CheckAmount(L, 3);
        if (other != this)
            CheckRoom(L, other->m_balance, amount, 3);
        Take(amount);
        other->m_balance += amount;
        return 0;
    }

    int GetOwner(lua_State* L)
    {
        lua_pushstring(L, m_owner.c_str());
        return 1;
    }
    int SetOwner(lua_State* L)
    {
        m_owner = LuaGate::checkstring(L, 3);
        return 0;
    }
    int GetBalance(lua_State* L)
    {
        lua_pushinteger(L, m_balance);
        return 1;
    }
    int GetCreated(lua_State* L)
    {
        lua_pushinteger(L, s_created);
        return 1;
    }

    // Module function: how many accounts this module has made.
    static int Created(lua_State* L)
    {
        lua_pushinteger(L, s_created);
        return 1;
    }

private:
    void Take(lua_Integer amount)
    {
        if (amount > m_balance)
            throw std::runtime_error("insufficient funds: balance " + std::to_string(m_balance) + ", asked " +
                                     std::to_string(amount));
        m_balance -= amount;
    }

    static lua_Integer CheckAmount(lua_State* L, int narg)
    {
        const lua_Integer amount = LuaGate::checkinteger(L, narg);
        if (amount <= 0)
            LuaGate::argerror(L, narg, "amount must be positive");
        return amount;
    }

    // A balance is a 64-bit integer: an amount that would carry it past the largest
    // one is refused, with nothing moved.
    static void CheckRoom(lua_State* L, lua_Integer balance, lua_Integer amount, int narg)
    {
        if (amount > std::numeric_limits<lua_Integer>::max() - balance)
            LuaGate::argerror(L, narg, "amount would overflow the balance");
    }

    std::string m_owner;
    lua_Integer m_balance;
};

inline const char CAccount::className[] = "Account";
inline const CAccount::RegType CAccount::methods[] = {{"Deposit", &CAccount::Deposit},
                                                      {"Withdraw", &CAccount::Withdraw},
                                                      {"TransferTo", &CAccount::TransferTo},
                                                      {nullptr, nullptr}};
inline const CAccount::RegType CAccount::getters[] = {{"owner", &CAccount::GetOwner},
                                                      {"balance", &CAccount::GetBalance},
                                                      {"created", &CAccount::GetCreated},
                                                      {nullptr, nullptr}};
inline const CAccount::RegType CAccount::setters[] = {{"owner", &CAccount::SetOwner}, {nullptr, nullptr}};

// The body of an example module's entry: the module table with one function and
// the class, returned to require.
inline int OpenExampleModule(lua_State* L, const char* libraryName)
{
    static const luaL_Reg s_functions[] = {{"Created", LuaGate::Guarded<CAccount::Created>}, {nullptr, nullptr}};
    LuaGate::InitializeBridge(L, libraryName, s_functions);
    CAccount::Register(L, true);
    return 1;
}
