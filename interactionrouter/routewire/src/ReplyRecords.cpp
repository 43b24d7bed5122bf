/*
 * Owns reply records between ListRecord and TakeRecord, in one process-wide set of addresses
 * guarded by a mutex.
 */
#include "ReplyRecords.h"

#include <mutex>
#include <unordered_set>

namespace RouteWire {

namespace {
std::mutex s_mutex;
std::unordered_set<CReplyRecord*> s_records;
}  // namespace

CReplyRecord* ListRecord(std::unique_ptr<CReplyRecord> record) {
  std::lock_guard<std::mutex> lock(s_mutex);
  s_records.insert(record.get());
  return record.release();
}

std::unique_ptr<CReplyRecord> TakeRecord(void* pointer, int key, const void* state) {
  std::lock_guard<std::mutex> lock(s_mutex);
  auto found = s_records.find(static_cast<CReplyRecord*>(pointer));
  // The address is looked up before anything is read through it, so an unlisted pointer is never
  // followed.
  if (found == s_records.end() || (*found)->callbackRef != key || (*found)->state != state) return nullptr;
  std::unique_ptr<CReplyRecord> record(*found);
  s_records.erase(found);
  return record;
}

}  // namespace RouteWire
