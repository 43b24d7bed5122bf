/*
 * Binds the Lua method names of Tallyclient to member templates of the service binding, each
 * instantiated with the CReporterClient method it calls, so no request code is needed here.
 */
#include "Tallyclient.h"

// The null pair ends the list: new entries go above it.
const CTallyclient::RegType CTallyclient::methods[] = {
    {"ConfigureCassandra", &CTallyclient::TableMethod<&Client::ConfigureCassandra>},
    {"ConfigureTimeClient", &CTallyclient::TableMethod<&Client::ConfigureTimeClient>},
    {"StartDetailUniqueIdsCache", &CTallyclient::JsonMethodWithFail<&Client::StartDetailUniqueIdsCache>},
    {"EndDetailUniqueIdsCache", &CTallyclient::JsonMethodWithFail<&Client::EndDetailUniqueIdsCache>},
    {"FetchDetailUniqueIdsCache", &CTallyclient::JsonMethodWithFail<&Client::FetchDetailUniqueIdsCache>},
    {"ExistsDetailUniqueIdsCache", &CTallyclient::JsonMethodWithFail<&Client::ExistsDetailUniqueIdsCache>},
    {"FetchDetailIndicators", &CTallyclient::JsonMethodWithFail<&Client::FetchDetailIndicators>},
    {nullptr, nullptr}};
