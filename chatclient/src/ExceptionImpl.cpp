/*
 * Packs a message and a code into one JSON object and throws that object's text as either a
 * connection or a command exception.
 */
#include "ExceptionImpl.h"

namespace ChatClient {

JSONObject ErrorObject(const std::string& message, const char* code) {
  JSONObject error = JSONObject::MakeObject();
  error["message"] = message;
  error["code"] = code;
  return error;
}

void ThrowConnectionError(const std::string& message, const char* code) {
  throw ConnectionExceptionImpl(ErrorObject(message, code));
}

void ThrowCommandError(const std::string& message, const char* code) {
  throw CommandExceptionImpl(ErrorObject(message, code));
}

}  // namespace ChatClient
