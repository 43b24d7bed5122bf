#pragma once
// A recursive mutex: the thread that holds it may enter it again. Each
// session's private Lua state and the session registry are guarded by one.
//
//   CMyCriticalSection::Owner hold(session.m_guard);   // held for the scope

#include <pthread.h>

class CMyCriticalSection {
public:
  CMyCriticalSection() {
    pthread_mutexattr_init(&m_attr);
    pthread_mutexattr_settype(&m_attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &m_attr);
  }
  ~CMyCriticalSection() {
    pthread_mutex_destroy(&m_mutex);
    pthread_mutexattr_destroy(&m_attr);
  }
  CMyCriticalSection(const CMyCriticalSection&) = delete;
  CMyCriticalSection& operator=(const CMyCriticalSection&) = delete;

  void Enter() { pthread_mutex_lock(&m_mutex); }
  void Leave() { pthread_mutex_unlock(&m_mutex); }

  class Owner {
  public:
    explicit Owner(CMyCriticalSection& section) : m_section(section) { m_section.Enter(); }
    ~Owner() { m_section.Leave(); }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

  private:
    CMyCriticalSection& m_section;
  };

private:
  pthread_mutex_t m_mutex;
  pthread_mutexattr_t m_attr;
};
