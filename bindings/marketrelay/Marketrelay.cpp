/*
 * Connects Lua method names to the client's methods through one table, closed by a null entry.
 * Most rows are template wrappers, whose kind decides how a failure reaches Lua. DoPost and DoGet
 * are written out: they read their texts from the Lua stack, call the client through TryInvoke and
 * let PushOutcome turn the outcome into Lua results.
 */
#include "Marketrelay.h"

#include <tuple>

using NServiceBinding::ReadOptionalText;
using NServiceBinding::ReadText;
using NServiceBinding::detail::PushOutcome;

int CMarketrelay::DoPost(lua_State* L)
{
    using Texts = std::tuple<std::string, std::string, std::string, std::string, std::string>;
    // Braces, unlike parentheses, fix the order of evaluation, so the texts are read from index 2
    // up to 6. Only the one at index 6 is optional.
    const int results = PushOutcome(L, TryInvoke<&Client::DoPost>(Texts{ReadText(L, 2), ReadText(L, 3), ReadText(L, 4),
                                                                        ReadText(L, 5), ReadOptionalText(L, 6)}));
    // A negative count leads to lua_error, which raises the value on top of the stack. The tuple
    // of strings is already destroyed by then, so a jump out of this frame skips none of their
    // destructors.
    return results >= 0 ? results : lua_error(L);
}

int CMarketrelay::DoGet(lua_State* L)
{
    using Texts = std::tuple<std::string, std::string, std::string>;
    // Works as DoPost does, with three texts, of which index 4 is optional.
    const int results =
        PushOutcome(L, TryInvoke<&Client::DoGet>(Texts{ReadText(L, 2), ReadText(L, 3), ReadOptionalText(L, 4)}));
    return results >= 0 ? results : lua_error(L);
}

// QuietTypedMethod answers a failure with its default result, false here.
const CMarketrelay::RegType CMarketrelay::methods[] = {
    {"SetClientAddress", &CMarketrelay::TypedMethod<&Client::SetClientAddress>},
    {"AddKnownBrevantProxy", &CMarketrelay::TypedMethod<&Client::AddKnownBrevantProxy>},
    {"IsEnabled", &CMarketrelay::QuietTypedMethod<&Client::IsEnabled>},
    {"GetSupervisorData", &CMarketrelay::TypedMethodOrFalse<&Client::GetSupervisorData>},
    {"GetWebhandlerInfo", &CMarketrelay::TypedMethodOrFalse<&Client::GetWebhandlerInfo>},
    {"GetAsteriskIp", &CMarketrelay::TypedMethodOrFalse<&Client::GetAsteriskIp>},
    {"GetLoginDate", &CMarketrelay::TypedMethodOrFalse<&Client::GetLoginDate>},
    {"ChangeAgentState", &CMarketrelay::TypedMethodOrFalse<&Client::ChangeAgentState>},
    {"LogoutAgent", &CMarketrelay::TypedMethodOrFalse<&Client::LogoutAgent>},
    {"AreSameState", &CMarketrelay::TypedMethodOrFalse<&Client::AreSameState>},
    {"LoginAgentFromToken", &CMarketrelay::TypedMethodOrFalse<&Client::LoginAgentFromToken>},
    {"AuthenticateUser", &CMarketrelay::TypedMethodOrFalse<&Client::AuthenticateUser>},
    {"DoPost", &CMarketrelay::DoPost},
    {"DoGet", &CMarketrelay::DoGet},
    {"AddTimelineEvent", &CMarketrelay::QuietTypedMethod<&Client::AddTimelineEvent>},
    {"NewIncomingFromPackage", &CMarketrelay::QuietTypedMethod<&Client::NewIncomingFromPackage>},
    {"UpdateInteraction", &CMarketrelay::QuietTypedMethod<&Client::UpdateInteraction>},
    {nullptr, nullptr}};
