// Keeps a service's configuration up to date from a source and sends the
// service's node announcements to it, all on one thread of its own.
//
// The thread reads the source every poll interval. The first good read is
// reported with OnInitialConfiguration; every later read that differs from
// the current configuration replaces it and is reported with
// OnConfigurationChange (the difference, as JSONObject::Diff gives it). A read
// that fails is reported with OnError once until a read succeeds again (then
// OnInfo); the last good configuration stays current. Announcements are queued
// and sent in order by the same thread; one that fails is reported with
// OnError and dropped.
//
// The virtual operations run on the control's thread, so the thread starts
// only with Start(), once the derived object is whole, and a derived
// destructor calls Stop() before its members go. Stop() sends what is queued,
// then joins the thread.
#pragma once

#include "ConfigurationConnection.h"
#include "JSONObject.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CConfigurationControl {
public:
  // Takes the source over.
  explicit CConfigurationControl(CConfigurationConnection* source);
  virtual ~CConfigurationControl();
  CConfigurationControl(const CConfigurationControl&) = delete;
  CConfigurationControl& operator=(const CConfigurationControl&) = delete;

  virtual void OnInitialConfiguration(JSONObject config) = 0;
  virtual void OnConfigurationChange(JSONObject diff) = 0;
  virtual void OnError(const std::exception& error) = 0;
  virtual void OnInfo(std::string message);

  // Before Start(): how long the thread waits between two reads (1 s by default).
  void SetPollInterval(std::chrono::milliseconds interval);
  void Start();
  void Stop();

  // A copy of the current configuration (null before the first good read).
  JSONObject GetConfig() const;

  // Announcements. The node's ready announcement carries the dependencies
  // added so far; flags is passed on as given.
  void TriggerInteractionNodeReady(const std::string& type, const std::string& serviceIP,
                                   unsigned short servicePort, const std::string& instanceName,
                                   int flags);
  void TriggerInteractionNodeEvent(const JSONObject& event);
  void TriggerInteractionNodeDown();
  void AddServiceDependency(const std::string& name);

private:
  void Run();
  void Poll();
  void Queue(JSONObject message);
  void SendQueued(std::unique_lock<std::mutex>& lock);

  std::unique_ptr<CConfigurationConnection> m_source;
  std::chrono::milliseconds m_pollInterval{1000};

  mutable std::mutex m_configLock;
  JSONObject m_config;
  bool m_haveConfig = false;
  std::string m_lastError;  // the failure last reported, "" after a good read

  std::mutex m_queueLock;  // guards everything below
  std::condition_variable m_wake;
  std::deque<JSONObject> m_queue;
  std::vector<std::string> m_dependencies;
  JSONObject m_node;  // identity given with the last ready announcement
  bool m_stopping = false;
  std::thread m_thread;
};
