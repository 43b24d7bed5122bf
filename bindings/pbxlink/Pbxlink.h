// "Pbxlink": the Asterisk service for Lua scripts. Every object works through
// the one CAsteriskClient of the process; requests and replies are the
// service's JSON values, handed over without being read here.
#pragma once

#include "AsteriskClient.h"
#include "ServiceBinding.h"

class CPbxlink : public NServiceBinding::CServiceBinding<CPbxlink, NAsteriskClient::CAsteriskClient> {
public:
    using Client = NAsteriskClient::CAsteriskClient;

    static constexpr char className[] = "Pbxlink";
    static constexpr const char* s_moduleName = "pbxlink";
    static constexpr int s_constructorArguments = 2;
    static constexpr const char* s_initializedLine =
        "[CPbxlink::InitializeClient] client initialized with cluster %s and origin %s";
    static const RegType methods[];

    explicit CPbxlink(lua_State* L) : CServiceBinding(L) {}
};
