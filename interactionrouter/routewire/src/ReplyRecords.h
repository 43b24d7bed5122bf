// The reply records that RawSendCommand's network callbacks hand to
// "CallbackFunction" through the host. Every record made is listed here until
// the Lua thread takes it back, so that the module function only ever frees
// a record, and releases a callback reference, that this module made for
// that Lua state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace RouteWire {

struct CReplyRecord {
  bool success;
  int64_t commandId;
  std::string response;
  int callbackRef;        // the registry reference that is also the post key
  const void* state;      // the registry of the Lua state that made it
};

// Lists a new record and gives its address for the post.
CReplyRecord* ListRecord(std::unique_ptr<CReplyRecord> record);
// Takes back a listed record whose key and state match; null for anything else.
std::unique_ptr<CReplyRecord> TakeRecord(void* pointer, int key, const void* state);

}  // namespace RouteWire
