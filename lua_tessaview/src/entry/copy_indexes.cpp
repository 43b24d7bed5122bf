#include "copy_indexes.h"

#include <mutex>
#include <vector>

namespace NTessaview {

namespace {

// Few copies live at a time: the published one per VCC and those that
// requests still hold. The lock is held for look-ups only, never while
// indexes are made or freed.
class CRegistry {
public:
  // Never destroyed: it is made on first use, after the store's exit
  // handler is registered, so at exit it would go before the polling thread
  // stops, and a publication at that moment would use it.
  static CRegistry& Instance() {
    static CRegistry* registry = new CRegistry;
    return *registry;
  }

  // The indexes of `vcc`, added by `make` when it has none. The indexes of
  // copies that are gone are freed by the publication that follows, so that
  // no request pays for them; requests free them only when many are left
  // (when nothing publishes).
  template <typename Make>
  std::shared_ptr<CCopyIndexes> Find(const vccsnapshot_ptr& vcc, Make make, bool publishing) {
    std::vector<std::shared_ptr<CCopyIndexes>> gone;  // freed after the lock
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool sweep = publishing || m_entries.size() > kKeptWhenGone;
    std::shared_ptr<CCopyIndexes> found;
    for (size_t i = 0; i < m_entries.size();) {
      Entry& entry = m_entries[i];
      if (sweep && entry.vcc.expired()) {
        gone.push_back(std::move(entry.indexes));
        entry = std::move(m_entries.back());
        m_entries.pop_back();
        continue;
      }
      if (!entry.vcc.owner_before(vcc) && !vcc.owner_before(entry.vcc)) found = entry.indexes;
      ++i;
    }
    if (!found && (found = make())) m_entries.push_back(Entry{vcc, found});
    return found;
  }

private:
  static const size_t kKeptWhenGone = 16;

  struct Entry {
    std::weak_ptr<const CVCCData> vcc;
    std::shared_ptr<CCopyIndexes> indexes;
  };
  std::mutex m_mutex;
  std::vector<Entry> m_entries;
};

}  // namespace

std::shared_ptr<CCopyIndexes> CCopyIndexes::Of(const vccsnapshot_ptr& vcc) {
  return CRegistry::Instance().Find(
      vcc, [&vcc] { return std::make_shared<CCopyIndexes>(*vcc); }, false);
}

void CCopyIndexes::Prepare(const vccsnapshot_ptr& previous, const vccsnapshot_ptr& next) {
  if (!previous) return;
  CRegistry& registry = CRegistry::Instance();
  const std::shared_ptr<CCopyIndexes> earlier =
      registry.Find(previous, [] { return std::shared_ptr<CCopyIndexes>(); }, true);
  if (!earlier) return;
  const AgentChanges changes = CompareAgents(previous->GetAgents(), next->GetAgents());
  auto made = std::make_shared<CCopyIndexes>(*next, *earlier, changes);
  registry.Find(next, [&made] { return made; }, false);
}

}  // namespace NTessaview
