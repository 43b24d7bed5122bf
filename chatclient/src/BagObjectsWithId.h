// Thread-safe map of shared objects by their id (T::GetID()). Owners may
// iterate or clear the map directly while they hold GetSyncLock().
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <boost/shared_ptr.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>

namespace ChatClient {

// Look-ups compare the id in place (std::less<>), so finding a user by a
// large id makes no copy of it.
template <typename T>
class BagObjectsWithId : public std::map<std::string, boost::shared_ptr<T>, std::less<>> {
  typedef boost::lock_guard<boost::recursive_mutex> Guard;

public:
  typedef std::map<std::string, boost::shared_ptr<T>, std::less<>> Base;

  BagObjectsWithId() {}
  BagObjectsWithId(const BagObjectsWithId& other) : Base() { *this = other; }
  virtual ~BagObjectsWithId() {
    Guard guard(m_lock);
    Base::clear();
  }

  // Copies the entries only; each bag keeps its own lock.
  BagObjectsWithId& operator=(const BagObjectsWithId& other) {
    if (this == &other) return *this;
    Base entries;
    {
      Guard theirs(other.m_lock);
      entries = other;
    }
    Guard mine(m_lock);
    Base::operator=(entries);
    return *this;
  }

  boost::shared_ptr<T> Find(std::string_view objectId) {
    Guard guard(m_lock);
    typename Base::const_iterator found = Base::find(objectId);
    return found == Base::end() ? boost::shared_ptr<T>() : found->second;
  }
  boost::shared_ptr<T> Find(const char* objectId) { return Find(std::string_view(objectId ? objectId : "")); }
  boost::shared_ptr<T> Find(T* pItem) { return Find(std::string_view(pItem->GetID())); }

  // Add, Remove and Restore let a replaced or removed object go after the
  // lock is released, so that its destructor never runs under this bag's
  // lock. Add hands back the object it replaced, for a Restore.
  boost::shared_ptr<T> Add(boost::shared_ptr<T> pItem) {
    boost::shared_ptr<T> replaced = pItem;
    Guard guard(m_lock);
    (*this)[pItem->GetID()].swap(replaced);
    return replaced;
  }
  void Remove(boost::shared_ptr<T> pItem) {
    boost::shared_ptr<T> removed;
    Guard guard(m_lock);
    typename Base::iterator found = Base::find(std::string_view(pItem->GetID()));
    if (found == Base::end()) return;
    removed.swap(found->second);
    Base::erase(found);
  }
  // Undoes an Add of pItem that turned out wrong: only while its id still
  // holds that very object, which `replaced` (when there was one) takes back.
  // A later Add of the same id is left as it is.
  void Restore(const boost::shared_ptr<T>& pItem, boost::shared_ptr<T> replaced) {
    boost::shared_ptr<T> removed;
    Guard guard(m_lock);
    typename Base::iterator found = Base::find(std::string_view(pItem->GetID()));
    if (found == Base::end() || found->second != pItem) return;
    removed.swap(found->second);
    if (replaced)
      found->second.swap(replaced);
    else
      Base::erase(found);
  }

  boost::recursive_mutex& GetSyncLock() const { return m_lock; }

private:
  mutable boost::recursive_mutex m_lock;
};

}  // namespace ChatClient
