#include "copy_indexes.h"

#include <mutex>
#include <vector>

namespace NTessaview {

std::shared_ptr<CCopyIndexes> CCopyIndexes::Of(const vccsnapshot_ptr& vcc) {
  // Few copies live at a time: the published one per VCC and those that
  // requests still hold. Entries of copies that are gone are dropped here.
  struct Entry {
    std::weak_ptr<const CVCCData> vcc;
    std::shared_ptr<CCopyIndexes> indexes;
  };
  static std::mutex s_mutex;
  static std::vector<Entry> s_entries;

  std::lock_guard<std::mutex> lock(s_mutex);
  std::shared_ptr<CCopyIndexes> found;
  for (size_t i = 0; i < s_entries.size();) {
    Entry& entry = s_entries[i];
    if (entry.vcc.expired()) {
      entry = std::move(s_entries.back());
      s_entries.pop_back();
      continue;
    }
    if (!entry.vcc.owner_before(vcc) && !vcc.owner_before(entry.vcc)) found = entry.indexes;
    ++i;
  }
  if (!found) {
    found = std::make_shared<CCopyIndexes>(*vcc);
    s_entries.push_back(Entry{vcc, found});
  }
  return found;
}

}  // namespace NTessaview
