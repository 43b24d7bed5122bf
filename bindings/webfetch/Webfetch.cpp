/*
 * Runs the HTTP verbs of Webfetch: each table entry is one Verb instantiation that passes its
 * method name through CallFromJson to Fetch, which calls the shared client and returns its JSON
 * answer.
 */
#include "Webfetch.h"

JSONObject CWebfetch::Fetch(lua_State* L, const char* method)
{
    JSONObject request = NServiceBinding::ParseRequest(L, 2);
    // Overwrites what the text says: Get on a request with "method": "POST" sends GET.
    if (*method)
        request["method"] = method;
    JSONObject result;
    try {
        std::shared_ptr<Client> client = GetClient();
        result = client->CallFromJson(request);
    } catch (const std::exception& error) {
        result = NServiceBinding::MakeExceptionResult(error.what());
    }
    return result;
}

int CWebfetch::CallFromJson(lua_State* L, const char* method)
{
    if (NServiceBinding::detail::Push(L, Fetch(L, method)))
        return 1;
    // The JSON result is already destroyed here, before lua_error leaves the function.
    return lua_error(L);
}

const CWebfetch::RegType CWebfetch::methods[] = {
    {"Call", &CWebfetch::Verb<CWebfetch::s_call>},
    {"Get", &CWebfetch::Verb<CWebfetch::s_get>},
    {"Head", &CWebfetch::Verb<CWebfetch::s_head>},
    {"Post", &CWebfetch::Verb<CWebfetch::s_post>},
    {"Put", &CWebfetch::Verb<CWebfetch::s_put>},
    {"Delete", &CWebfetch::Verb<CWebfetch::s_delete>},
    {"Options", &CWebfetch::Verb<CWebfetch::s_options>},
    {"Patch", &CWebfetch::Verb<CWebfetch::s_patch>},
    {nullptr, nullptr}};
