/*
 * Answers Lua's speech requests: a JSON text is parsed, a provider is made from it, and the
 * provider's answers go back as one result object. GetResources and GetProperty handle the Lua
 * side, while Resources and Property do the work and turn exceptions into error results. The
 * objects share only the process-wide library setup, which InitializeClient performs under a lock.
 */
#include "Voxlet.h"

#include <stdexcept>

using NServiceBinding::MakeExceptionResult;
using NServiceBinding::ParseRequest;

void CVoxlet::InitializeClient()
{
    // The flag is tested and set under the same lock, so two Lua states constructing at once
    // cannot both run the setup.
    std::lock_guard<std::recursive_mutex> lock(s_clientMutex);
    if (s_clientInitialized)
        return;
    auto logger = std::make_unique<NLibQuillet2Cpp::CLogger>(className);
    NSpeechClient::SpeechClient::SetLogger(*logger);
    NSpeechClient::SpeechClient::Initialize();
    s_clientLogger = logger.release(); // kept to the end of the process
    s_clientLogger->Info("[CVoxlet::InitializeClient] client initialized");
    s_clientInitialized = true;
}

std::shared_ptr<NSpeechClient::SpeechProvider> CVoxlet::GetProvider(const JSONObject& request)
{
    NSpeechClient::SpeechProviderParams params;
    params.type = request["type"].toString();
    params.data = request;
    if (request.Exists("logMetadata")) {
        const JSONObject& metadata = request["logMetadata"];
        // Checked before the loop, which needs named members. The exception ends in the caller's
        // catch, so a request with "logMetadata": 5 gets an error result, not a Lua error.
        if (metadata.GetType() != JSONObject::JST_OBJ)
            throw std::invalid_argument("logMetadata: an object expected");
        for (const auto& [name, value] : metadata)
            params.logMetadata[name] = *value;
    }
    return NSpeechClient::SpeechProvider::Create(params);
}

JSONObject CVoxlet::Resources(const JSONObject& request)
{
    JSONObject result = JSONObject::MakeObject();
    try {
        const std::shared_ptr<NSpeechClient::SpeechProvider> provider = GetProvider(request);
        result["result"] = "OK";
        // A missing flag counts as false: {"voices": true, "grammars": false} yields "result" and
        // "voices" only.
        auto asked = [&request](const char* name) { return request.Exists(name) && request[name].toBool(); };
        if (asked("voices"))
            result["voices"] = provider->GetVoices();
        if (asked("grammars"))
            result["grammars"] = provider->GetGrammars();
        if (asked("recognitionLanguages"))
            result["recognitionLanguages"] = provider->GetRecognitionLanguages();
    } catch (const std::exception& error) {
        // Replaces the whole object, so an "OK" or a list stored before the failure does not go
        // out with the error.
        result = MakeExceptionResult(error.what());
    }
    return result;
}

JSONObject CVoxlet::Property(const JSONObject& request)
{
    JSONObject result = JSONObject::MakeObject();
    try {
        const std::shared_ptr<NSpeechClient::SpeechProvider> provider = GetProvider(request);
        result["result"] = "OK";
        NSpeechClient::GetPropertyParams params;
        // One request serves twice: its "type" selected the provider above, its "property" selects
        // what to read from it.
        params.type = request["property"].toString();
        params.data = request;
        result["data"] = provider->GetProperty(params);
    } catch (const std::exception& error) {
        result = MakeExceptionResult(error.what());
    }
    return result;
}

// The request is parsed before the guard: a text that is not JSON raises.
int CVoxlet::GetResources(lua_State* L)
{
    if (NServiceBinding::detail::Push(L, Resources(ParseRequest(L, 2))))
        return 1;
    // Reached only after the condition's JSON temporaries are destroyed; lua_error does not return
    // and may jump past destructors.
    return lua_error(L);
}

int CVoxlet::GetProperty(lua_State* L)
{
    if (NServiceBinding::detail::Push(L, Property(ParseRequest(L, 2))))
        return 1;
    return lua_error(L);
}

const CVoxlet::RegType CVoxlet::methods[] = {
    {"GetResources", &CVoxlet::GetResources},
    {"GetProperty", &CVoxlet::GetProperty},
    {nullptr, nullptr}};
