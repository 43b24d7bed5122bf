// "Voxlet": speech resources and properties for Lua scripts. There is no
// client object: the speech library is set up once per process by the first
// construction, and every call makes its own provider from its request and
// lets it go before returning.
#pragma once

#include "ServiceBinding.h"
#include "SpeechClient.h"

class CVoxlet : public NServiceBinding::CServiceBinding<CVoxlet, NSpeechClient::SpeechClient> {
public:
    static constexpr char className[] = "Voxlet";
    static constexpr const char* s_moduleName = "voxlet";
    static constexpr int s_constructorArguments = 0;
    static constexpr const char* s_initializedLine = nullptr; // logged by InitializeClient itself
    static const RegType methods[];

    explicit CVoxlet(lua_State* L) : CServiceBinding(L) {}

    // Creates the logger "Voxlet", hands it to the speech library and
    // initialises the library, once per process. A failure leaves it
    // uninitialised, so the next construction tries again with a new logger.
    static void InitializeClient();

    int GetResources(lua_State* L);
    int GetProperty(lua_State* L);

    // A provider for the request: its "type", the whole request as data and
    // the members of its "logMetadata" object.
    static std::shared_ptr<NSpeechClient::SpeechProvider> GetProvider(const JSONObject& request);

private:
    // The answers: {result = "OK", ...} or {result = "CLIENT_ERROR", reason}.
    static JSONObject Resources(const JSONObject& request);
    static JSONObject Property(const JSONObject& request);

    static inline bool s_clientInitialized = false; // guarded by s_clientMutex
};
