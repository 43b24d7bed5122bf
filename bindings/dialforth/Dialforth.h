// "Dialforth": the outbound engine for Lua scripts. Every object works
// through the one COutboundEngineClient of the process; requests and replies
// are the engine's JSON values, handed over without being read here.
#pragma once

#include "OutboundEngineClient.h"
#include "ServiceBinding.h"

class CDialforth
    : public NServiceBinding::CServiceBinding<CDialforth, NOutboundEngineClient::COutboundEngineClient> {
public:
    using Client = NOutboundEngineClient::COutboundEngineClient;

    static constexpr char className[] = "Dialforth";
    static constexpr const char* s_moduleName = "dialforth";
    static constexpr int s_constructorArguments = 2;
    static constexpr const char* s_initializedLine =
        "[CDialforth::InitializeClient] client initialized with cluster %s and origin %s";
    static const RegType methods[];

    explicit CDialforth(lua_State* L) : CServiceBinding(L) {}

    // Logs the address first, so the line is there also when the client refuses it.
    int AddKnownOutboundEngine(lua_State* L);
};
