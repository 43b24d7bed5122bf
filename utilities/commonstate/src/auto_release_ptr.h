#pragma once
// Gives back one reference on a counted object (a Session) when the scope ends.

template <class T>
class auto_release_ptr {
public:
  explicit auto_release_ptr(T* instance) : m_wrappedInstance(instance) {}
  virtual ~auto_release_ptr() {
    if (m_wrappedInstance) m_wrappedInstance->Release();
  }
  auto_release_ptr(auto_release_ptr&& other) noexcept : m_wrappedInstance(other.m_wrappedInstance) {
    other.m_wrappedInstance = nullptr;
  }
  auto_release_ptr(const auto_release_ptr&) = delete;
  auto_release_ptr& operator=(const auto_release_ptr&) = delete;
  auto_release_ptr& operator=(auto_release_ptr&&) = delete;

  T* get() const { return m_wrappedInstance; }
  T* operator->() const { return m_wrappedInstance; }

private:
  T* m_wrappedInstance;
};
