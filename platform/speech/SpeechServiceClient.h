// The client of one speech service node, shared by the providers that name it.
#pragma once

#include <string>

#include "JSONObject.h"
#include "ServiceClient.h"

namespace NSpeechClient {

class CSpeechServiceClient : public NServiceCall::CServiceClient {
public:
  CSpeechServiceClient(const std::string& address, const std::string& port);

  // The command's "value" once the service says "OK".
  JSONObject Ask(const std::string& command, const JSONObject& arguments) {
    return CallChecked(command, arguments)["value"];
  }
};

}  // namespace NSpeechClient
