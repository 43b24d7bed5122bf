// Text of a JSON member as users and sessions show it: a string as it is,
// null as the empty text, any other value as its compact JSON.
#pragma once

#include <string>

#include "JSONObject.h"

namespace ChatClient {

inline std::string TextOf(const JSONObject& value) {
  switch (value.GetType()) {
    case JSONObject::JST_STRING: return value.toString();
    case JSONObject::JST_NULL: return std::string();
    default: return value.Stringify();
  }
}

}  // namespace ChatClient
