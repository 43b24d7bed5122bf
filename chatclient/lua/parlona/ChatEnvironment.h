// The chat module's process-wide environment, built by the first successful
// Configure and dropped at the last unload.
#pragma once

#include "UserMessages.h"

#include <ChatClient.h>
#include <JSONObject.h>

#include <memory>

namespace Parlona {

struct GlobalEnv {
  std::shared_ptr<CUserMessages> messages_by_user;
  ChatClient::IServer::Ptr server;
  JSONObject configuration;
};

}  // namespace Parlona
