// "Callrelay": the telephony proxy for Lua scripts. Every object works
// through the one CTelephonyProxyClient of the process; requests and replies
// are the proxy's JSON values, handed over without being read here. The call
// methods take their request as a Lua table, the node methods as JSON text.
#pragma once

#include "ServiceBinding.h"
#include "TelephonyProxyClient.h"

class CCallrelay
    : public NServiceBinding::CServiceBinding<CCallrelay, NTelephonyProxyClient::CTelephonyProxyClient> {
public:
    using Client = NTelephonyProxyClient::CTelephonyProxyClient;

    static constexpr char className[] = "Callrelay";
    static constexpr const char* s_moduleName = "callrelay";
    static constexpr int s_constructorArguments = 2;
    static constexpr const char* s_initializedLine =
        "[CCallrelay::InitializeClient] client initialized with cluster %s and origin %s";
    static const RegType methods[];

    explicit CCallrelay(lua_State* L) : CServiceBinding(L) {}
};
