// "Webfetch": HTTP requests for Lua scripts. Every object works through the
// one CHttpClient of the process. A request is a JSON text; each verb method
// sets its method into it, Call keeps the one the request names.
#pragma once

#include "HttpClient.h"
#include "ServiceBinding.h"

class CWebfetch : public NServiceBinding::CServiceBinding<CWebfetch, NHttpClient::CHttpClient> {
public:
    using Client = NHttpClient::CHttpClient;

    static constexpr char className[] = "Webfetch";
    static constexpr const char* s_moduleName = "webfetch";
    static constexpr int s_constructorArguments = 2;
    static constexpr const char* s_initializedLine =
        "[CWebfetch::InitializeClient] client initialized with cluster %s and origin %s";
    static const RegType methods[];

    explicit CWebfetch(lua_State* L) : CServiceBinding(L) {}

    // The JSON method with one step more: a non-empty `method` replaces the
    // request's "method" before the call. The parse and that step stand
    // before the guard, so a text that is no JSON raises.
    int CallFromJson(lua_State* L, const char* method);

    template <const char* Method>
    int Verb(lua_State* L)
    {
        return CallFromJson(L, Method);
    }

    static constexpr char s_call[] = "";
    static constexpr char s_get[] = "GET";
    static constexpr char s_head[] = "HEAD";
    static constexpr char s_post[] = "POST";
    static constexpr char s_put[] = "PUT";
    static constexpr char s_delete[] = "DELETE";
    static constexpr char s_options[] = "OPTIONS";
    static constexpr char s_patch[] = "PATCH";

private:
    static JSONObject Fetch(lua_State* L, const char* method);
};
