#include "Callrelay.h"

// Address and table methods raise the client's refusal; the call methods give
// the reply or the FAIL table, the node methods the reply or CLIENT_ERROR.
const CCallrelay::RegType CCallrelay::methods[] = {
    {"SetClientAddress", &CCallrelay::TypedMethod<&Client::SetClientAddress>},
    {"AddKnownTelephonyProxy", &CCallrelay::TypedMethod<&Client::AddKnownTelephonyProxy>},
    {"ConfigureCassandra", &CCallrelay::TableMethod<&Client::ConfigureCassandra>},
    {"ConfigureTimeClient", &CCallrelay::TableMethod<&Client::ConfigureTimeClient>},
    {"ValidatePhone", &CCallrelay::TableJsonMethodWithFail<&Client::ValidatePhone>},
    {"DialingNumber", &CCallrelay::TableJsonMethodWithFail<&Client::DialingNumber>},
    {"GetOutboundInfo", &CCallrelay::TableJsonMethodWithFail<&Client::GetOutboundInfo>},
    {"MakeCallToPackages", &CCallrelay::TableJsonMethodWithFail<&Client::MakeCallToPackages>},
    {"MakeCall", &CCallrelay::TableJsonMethodWithFail<&Client::MakeCall>},
    {"ResetFailsMonitor", &CCallrelay::TableJsonMethodWithFail<&Client::ResetFailsMonitor>},
    {"ReleaseNodeResources", &CCallrelay::JsonMethod<&Client::ReleaseNodeResources>},
    {"CheckNodeResourcesReleased", &CCallrelay::JsonMethod<&Client::CheckNodeResourcesReleased>},
    {nullptr, nullptr}};
