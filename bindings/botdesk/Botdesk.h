// "Botdesk": the virtual agents service for Lua scripts. Every object works
// through the one CVirtualAgentsClient of the process; requests and replies
// are the service's JSON values, handed over without being read here.
#pragma once

#include "ServiceBinding.h"
#include "VirtualAgentsClient.h"

class CBotdesk : public NServiceBinding::CServiceBinding<CBotdesk, NVirtualAgentsClient::CVirtualAgentsClient> {
public:
    using Client = NVirtualAgentsClient::CVirtualAgentsClient;

    static constexpr char className[] = "Botdesk";
    static constexpr const char* s_moduleName = "botdesk";
    static constexpr int s_constructorArguments = 2;
    static constexpr const char* s_initializedLine =
        "[CBotdesk::InitializeClient] client initialized with cluster %s and origin %s";
    static const RegType methods[];

    explicit CBotdesk(lua_State* L) : CServiceBinding(L) {}
};
