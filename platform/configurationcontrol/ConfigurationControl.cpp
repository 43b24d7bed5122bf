/*
 * Runs one background thread that alternately polls the source and delivers queued announcements.
 * The first configuration goes to OnInitialConfiguration, later differences to
 * OnConfigurationChange. The trigger methods only build a message and queue it, which wakes the
 * thread. m_queueLock guards the queue, the stop flag, the dependencies and the node record,
 * m_configLock the configuration; neither is held during source calls or callbacks.
 */
#include "ConfigurationControl.h"

#include <utility>

CConfigurationControl::CConfigurationControl(CConfigurationConnection* source)
    : m_source(source) {}

CConfigurationControl::~CConfigurationControl() { Stop(); }

void CConfigurationControl::OnInfo(std::string) {}

void CConfigurationControl::SetPollInterval(std::chrono::milliseconds interval) {
  m_pollInterval = interval;
}

void CConfigurationControl::Start() {
  std::lock_guard<std::mutex> guard(m_queueLock);
  // A second Start does nothing, and neither does one after Stop: stopping is final.
  if (!m_thread.joinable() && !m_stopping) {
    m_thread = std::thread(&CConfigurationControl::Run, this);
  }
}

void CConfigurationControl::Stop() {
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_stopping = true;
  }
  m_wake.notify_all();
  // A callback may call Stop on the control's own thread, which cannot join itself.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
    m_thread.join();
  }
}

JSONObject CConfigurationControl::GetConfig() const {
  std::lock_guard<std::mutex> guard(m_configLock);
  return m_config;
}

void CConfigurationControl::Run() {
  std::unique_lock<std::mutex> lock(m_queueLock);
  while (!m_stopping) {
    lock.unlock();
    Poll();
    lock.lock();
    SendQueued(lock);
    // Wakes early for a stop or a new message; in the latter case the loop polls once more before
    // sending.
    m_wake.wait_for(lock, m_pollInterval, [this] { return m_stopping || !m_queue.empty(); });
  }
  // Delivers what was still queued when the stop came.
  SendQueued(lock);
}

// The caller holds the lock on entry and again on return; it is released around each delivery so
// that others can queue meanwhile. A message leaves the queue before it is sent, so a failed one
// is reported and not retried.
void CConfigurationControl::SendQueued(std::unique_lock<std::mutex>& lock) {
  while (!m_queue.empty()) {
    JSONObject message = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    try {
      m_source->Announce(message);
    } catch (const std::exception& error) {
      OnError(error);
    }
    lock.lock();
  }
}

void CConfigurationControl::Poll() {
  JSONObject fresh;
  try {
    fresh = m_source->Fetch();
  } catch (const std::exception& error) {
    std::string text = error.what();
    // A lasting failure is reported once, until its text changes or a fetch succeeds.
    if (text != m_lastError) {
      m_lastError = text;
      OnError(error);
    }
    return;
  }
  if (!m_lastError.empty()) {
    m_lastError.clear();
    OnInfo("configuration read again");
  }
  std::unique_lock<std::mutex> guard(m_configLock);
  if (!m_haveConfig) {
    m_haveConfig = true;
    m_config = fresh;
    guard.unlock();
    OnInitialConfiguration(std::move(fresh));
    return;
  }
  if (fresh == m_config) {
    return;
  }
  // The difference must be taken before the old configuration is overwritten.
  JSONObject diff = m_config.Diff(fresh);
  m_config = std::move(fresh);
  guard.unlock();
  OnConfigurationChange(std::move(diff));
}

// Takes m_queueLock itself, so callers must have released it, hence their inner blocks.
void CConfigurationControl::Queue(JSONObject message) {
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_queue.push_back(std::move(message));
  }
  m_wake.notify_all();
}

void CConfigurationControl::TriggerInteractionNodeReady(const std::string& type,
                                                        const std::string& serviceIP,
                                                        unsigned short servicePort,
                                                        const std::string& instanceName,
                                                        int flags) {
  JSONObject message = JSONObject::MakeObject();
  message["event"] = "node_ready";
  message["type"] = type;
  message["ip"] = serviceIP;
  message["port"] = static_cast<int>(servicePort);
  message["instance"] = instanceName;
  message["flags"] = flags;
  JSONObject dependencies = JSONObject::MakeArray();
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    for (const std::string& name : m_dependencies) dependencies.Append(JSONObject(name));
    // Remembered so that node_down can say which node it means.
    m_node = JSONObject::MakeObject();
    m_node["type"] = type;
    m_node["ip"] = serviceIP;
    m_node["port"] = static_cast<int>(servicePort);
    m_node["instance"] = instanceName;
  }
  message["dependencies"] = dependencies;
  Queue(std::move(message));
}

void CConfigurationControl::TriggerInteractionNodeEvent(const JSONObject& event) {
  JSONObject message = JSONObject::MakeObject();
  message["event"] = "node_event";
  message["data"] = event;
  Queue(std::move(message));
}

void CConfigurationControl::TriggerInteractionNodeDown() {
  JSONObject message = JSONObject::MakeObject();
  message["event"] = "node_down";
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    message["node"] = m_node;
  }
  Queue(std::move(message));
}

void CConfigurationControl::AddServiceDependency(const std::string& name) {
  {
    std::lock_guard<std::mutex> guard(m_queueLock);
    // Repeated names are kept and listed again in node_ready.
    m_dependencies.push_back(name);
  }
  JSONObject message = JSONObject::MakeObject();
  message["event"] = "service_dependency";
  message["name"] = name;
  Queue(std::move(message));
}
