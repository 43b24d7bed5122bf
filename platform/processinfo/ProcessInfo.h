// CProcessInfo: figures of the running process for monitoring, read from
// /proc/self on each call. Figures that cannot be read are -1.
//
// On this platform there are no graphics objects (GetGDIObjects is 0) and no
// version resource (GetVersionResourceString is null); memory usage is the
// resident set size in bytes, and the handle count is the number of open file
// descriptors. Every call may be made from any thread.
#pragma once

#include <cstdint>

class CProcessInfo {
public:
  CProcessInfo() = default;
  ~CProcessInfo() = default;

  int64_t GetGDIObjects() const;
  int64_t GetNumberOfThreads() const;
  int64_t GetMemoryUsage() const;
  int64_t GetHandleCount() const;
  int64_t GetProcessId() const;
  // Milliseconds since the process started.
  int64_t GetUptimeMiliSeconds() const;
  // Owned by the object; null when there is none.
  const char* GetVersionResourceString() const;
};
