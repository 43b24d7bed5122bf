/*
 * Sends agent notifications for a Lua object, either on the calling thread or on a detached one.
 * Send parses the request, takes the path its "async" flag asks for and gives the outcome of the
 * send, or of starting the thread, to PushOutcome. Both paths end in SendAgentsNotificationTask.
 */
#include "Heraldry.h"

#include <thread>

using NServiceBinding::detail::Outcome;
using NServiceBinding::detail::PushOutcome;

JSONObject CHeraldry::SendAgentsNotificationTask(Client& client, const JSONObject& request)
{
    const std::string vcc = request["vcc"].toString();
    const JSONObject& agents = request["agents"];
    const JSONObject& notification = request["notification"];
    return client.SendAgentsNotification(vcc, agents, notification);
}

void CHeraldry::SendAgentsNotificationAsync(const std::shared_ptr<Client>& client, const JSONObject& request)
{
    // A std::exception that left the thread's function would end the whole process through
    // std::terminate.
    try {
        SendAgentsNotificationTask(*client, request);
    } catch (const std::exception&) {
        // The caller was answered true already: nobody is left to tell.
    }
}

int CHeraldry::Send(lua_State* L)
{
    const JSONObject request = NServiceBinding::ParseRequest(L, 2);
    // A request without "async" is sent synchronously.
    const bool async = request.Exists("async") && request["async"].toBool();
    if (async) {
        Outcome<bool> started;
        try {
            // The thread gets the client itself, so it touches nothing of the
            // binding, nor of the Lua state, which may close before it ends.
            std::thread(SendAgentsNotificationAsync, GetClient(), request.Clone()).detach();
            // True says only that the thread started, not that the notification arrived.
            started.value = true;
        } catch (const std::exception& error) {
            // std::thread throws when the system cannot give it a thread; the script learns of
            // that here.
            started.failed = true;
            started.reason = error.what();
        }
        return PushOutcome(L, started);
    }
    Outcome<JSONObject> answer;
    try {
        answer.value = SendAgentsNotificationTask(*GetClient(), request);
    } catch (const std::exception& error) {
        answer.failed = true;
        answer.reason = error.what();
    }
    return PushOutcome(L, answer);
}

int CHeraldry::SendAgentsNotification(lua_State* L)
{
    const int results = Send(L);
    // lua_error may leave by longjmp, which skips destructors, so it is raised only after Send has
    // returned and its request and outcome are destroyed.
    return results >= 0 ? results : lua_error(L);
}

const CHeraldry::RegType CHeraldry::methods[] = {
    {"SetClientAddress", &CHeraldry::TypedMethod<&Client::SetClientAddress>},
    {"AddKnownNotificationsService", &CHeraldry::TypedMethod<&Client::AddKnownNotificationsService>},
    {"SendAgentsNotification", &CHeraldry::SendAgentsNotification},
    {nullptr, nullptr}};
