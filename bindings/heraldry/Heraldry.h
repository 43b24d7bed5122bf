// "Heraldry": notifications to agents for Lua scripts. Every object works
// through the one CNotificationsServiceClient of the process. A notification
// is sent on the calling thread and its answer returned, or, when the request
// says "async", handed to a detached thread of its own while the call
// returns true at once; such a send's failure is dropped.
#pragma once

#include "NotificationsServiceClient.h"
#include "ServiceBinding.h"

class CHeraldry
    : public NServiceBinding::CServiceBinding<CHeraldry, NNotificationsServiceClient::CNotificationsServiceClient> {
public:
    using Client = NNotificationsServiceClient::CNotificationsServiceClient;

    static constexpr char className[] = "Heraldry";
    static constexpr const char* s_moduleName = "heraldry";
    static constexpr int s_constructorArguments = 2;
    static constexpr const char* s_initializedLine = nullptr; // no logger
    static const RegType methods[];

    explicit CHeraldry(lua_State* L) : CServiceBinding(L) {}

    int SendAgentsNotification(lua_State* L);

    // The request's "vcc", "agents" and "notification" sent with `client`.
    static JSONObject SendAgentsNotificationTask(Client& client, const JSONObject& request);
    // The body of a notification thread: the task, its answer and failure dropped.
    static void SendAgentsNotificationAsync(const std::shared_ptr<Client>& client, const JSONObject& request);

private:
    // The method's results (1 or 2), or -1 with a Lua error message on top;
    // every C++ object of the call is gone when it returns.
    static int Send(lua_State* L);
};
