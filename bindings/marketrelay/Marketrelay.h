// "Marketrelay": the Brevant proxy for Lua scripts. Every object works
// through the one CBrevantProxyClient of the process. The methods are typed:
// texts in, the client's answer out. A failure is never raised: most methods
// give false and the failure's text, the four that answer a flag give false
// alone. Nothing is logged.
#pragma once

#include "BrevantProxyClient.h"
#include "ServiceBinding.h"

class CMarketrelay
    : public NServiceBinding::CServiceBinding<CMarketrelay, NBrevantProxyClient::CBrevantProxyClient> {
public:
    using Client = NBrevantProxyClient::CBrevantProxyClient;

    static constexpr char className[] = "Marketrelay";
    static constexpr const char* s_moduleName = "marketrelay";
    static constexpr int s_constructorArguments = 2;
    static constexpr const char* s_initializedLine = nullptr; // no logger
    static const RegType methods[];

    explicit CMarketrelay(lua_State* L) : CServiceBinding(L) {}

    // Their last text, serverRequestKey, may be absent or nil: "".
    int DoPost(lua_State* L);
    int DoGet(lua_State* L);
};
