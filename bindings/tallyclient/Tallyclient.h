// "Tallyclient": the reporter's detail data for Lua scripts. Every object
// works through the one CReporterClient of the process; requests are JSON
// texts parsed inside the guard, so a text that is no JSON gives the FAIL
// table like a failed call.
#pragma once

#include "ReporterClient.h"
#include "ServiceBinding.h"

class CTallyclient : public NServiceBinding::CServiceBinding<CTallyclient, NReporterClient::CReporterClient> {
public:
    using Client = NReporterClient::CReporterClient;

    static constexpr char className[] = "Tallyclient";
    static constexpr const char* s_moduleName = "tallyclient";
    static constexpr int s_constructorArguments = 2;
    static constexpr const char* s_initializedLine =
        "[CTallyclient::InitializeClient] client initialized with cluster %s and origin %s";
    static const RegType methods[];

    explicit CTallyclient(lua_State* L) : CServiceBinding(L) {}
};
