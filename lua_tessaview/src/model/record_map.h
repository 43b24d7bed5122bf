// Records that the polling thread's data shares with the copies it publishes.
// Copying a CRecordMap is cheap: the copy and the source hold one map of
// records, and whichever of them changes first takes a map of its own, whose
// entries still point at the shared records. A record is copied in turn only
// when it is changed while it is shared, so a publication costs what changed
// since the last one, and a published copy never sees a later change.
//
// Reading (iteration, find, at) hands out const records and never copies.
// Changing goes through Edit, Set and Erase by name, so every copy made for a
// change shows at its call site. A reference that Edit or Set returns is good
// for changes only until the map is next copied.
//
// A map that took its own entries from a shared one logs the names it
// changes from then on, so that the copy it publishes next can tell what
// differs from the copy published before without walking every entry.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "caseless_map.h"

namespace NTessaview {

template <typename T>
class CRecordMap;

// One record of a CRecordMap. It is changed in place only when this entry
// made it (created it or copied it for a change); otherwise another map may
// still read it, and Edit copies it first.
template <typename T>
class CRecord {
public:
  CRecord() : CRecord(T()) {}
  explicit CRecord(T record) : m_record(std::make_shared<T>(std::move(record))), m_own(true) {}
  CRecord(CRecord&&) = default;
  CRecord& operator=(CRecord&&) = default;
  // Sharing a record goes through its map only, which knows when it may.
  CRecord(const CRecord&) = delete;
  CRecord& operator=(const CRecord&) = delete;

  const T& Get() const { return *m_record; }
  T& Edit() {
    if (!m_own) {
      m_record = std::make_shared<T>(*m_record);
      m_own = true;
    }
    return *m_record;
  }

private:
  friend class CRecordMap<T>;
  struct SharedTag {};
  CRecord(const CRecord& shared, SharedTag) : m_record(shared.m_record), m_own(false) {}

  std::shared_ptr<T> m_record;
  bool m_own;
};

// Which entries of a map may differ from those of the map it was copied
// from: a generation number per set of entries tells them apart.
struct RecordLog {
  typedef std::set<std::string, caseless_compare> Names;

  static uint64_t NextGeneration() {
    static std::atomic<uint64_t> last{0};
    return ++last;
  }

  uint64_t generation = NextGeneration();
  uint64_t base = 0;  // the generation copied from; 0 for none
  Names names;        // edited, set or erased since
};

template <typename T>
class CRecordMap {
  typedef caseless_map<CRecord<T>> Records;

public:
  // Iterates (name, record) pairs by value: `entry.second` is the record
  // itself, so its address is stable for as long as the map holds it.
  class const_iterator {
  public:
    typedef std::pair<const std::string&, const T&> value_type;
    typedef value_type reference;
    struct pointer {
      value_type entry;
      const value_type* operator->() const { return &entry; }
    };
    typedef std::ptrdiff_t difference_type;
    typedef std::forward_iterator_tag iterator_category;

    const_iterator() = default;
    explicit const_iterator(typename Records::const_iterator at) : m_at(at) {}
    reference operator*() const { return reference(m_at->first, m_at->second.Get()); }
    pointer operator->() const { return pointer{**this}; }
    const_iterator& operator++() {
      ++m_at;
      return *this;
    }
    const_iterator operator++(int) { return const_iterator(m_at++); }
    bool operator==(const const_iterator& other) const { return m_at == other.m_at; }
    bool operator!=(const const_iterator& other) const { return m_at != other.m_at; }

  private:
    typename Records::const_iterator m_at;
  };
  typedef const_iterator iterator;

  CRecordMap()
      : m_records(std::make_shared<Records>()), m_log(std::make_shared<RecordLog>()), m_own(true) {}
  CRecordMap(const CRecordMap& other)
      : m_records(other.m_records), m_log(other.m_log), m_own(false) {
    other.Disown();
  }
  CRecordMap& operator=(const CRecordMap& other) {
    if (this != &other) {
      m_records = other.m_records;
      m_log = other.m_log;
      m_own = false;
      other.Disown();
    }
    return *this;
  }

  bool empty() const { return m_records->empty(); }
  size_t size() const { return m_records->size(); }
  const_iterator begin() const { return const_iterator(m_records->begin()); }
  const_iterator end() const { return const_iterator(m_records->end()); }
  const_iterator find(const std::string& name) const {
    return const_iterator(m_records->find(name));
  }
  size_t count(const std::string& name) const { return m_records->count(name); }
  // std::out_of_range when there is no such record.
  const T& at(const std::string& name) const { return m_records->at(name).Get(); }

  // The names whose records may differ from those of `earlier`, sorted
  // caselessly; null when this map's entries were not taken from earlier's
  // as they are now. Both maps must be ones that no longer change.
  const RecordLog::Names* ChangedSince(const CRecordMap& earlier) const {
    static const RecordLog::Names none;
    if (m_log->generation == earlier.m_log->generation) return &none;
    return m_log->base == earlier.m_log->generation ? &m_log->names : nullptr;
  }

  // The record to change, a default one added when there is none.
  T& Edit(const std::string& name) { return Logged(name)[name].Edit(); }
  // Edit, spelled as on std::map, for building a map.
  T& operator[](const std::string& name) { return Edit(name); }
  // Adds or replaces a record; an added one keeps this spelling of the name.
  T& Set(const std::string& name, T record) {
    CRecord<T>& entry = Logged(name)[name];
    entry = CRecord<T>(std::move(record));
    return entry.Edit();
  }
  size_t Erase(const std::string& name) {
    return m_records->count(name) ? Logged(name).erase(name) : 0;
  }

private:
  // The map's entries may be changed: a shared map is copied first, its
  // copy pointing at the same records, each then copied on its first Edit.
  Records& Own() {
    if (!m_own) {
      auto own = std::make_shared<Records>();
      for (const auto& entry : *m_records)
        own->emplace_hint(own->end(), entry.first,
                          CRecord<T>(entry.second, typename CRecord<T>::SharedTag()));
      auto log = std::make_shared<RecordLog>();
      log->base = m_log->generation;
      m_records = std::move(own);
      m_log = std::move(log);
      m_own = true;
    }
    return *m_records;
  }
  // Own, with `name` logged as changed.
  Records& Logged(const std::string& name) {
    Records& records = Own();
    if (m_log->base) m_log->names.insert(name);
    return records;
  }
  // Written only when set, so that copying a shared map (what readers of a
  // published copy may do on their threads) writes nothing.
  void Disown() const {
    if (m_own) m_own = false;
  }

  std::shared_ptr<Records> m_records;
  // Written only while the map owns its entries, like them.
  std::shared_ptr<RecordLog> m_log;
  mutable bool m_own;
};

}  // namespace NTessaview
