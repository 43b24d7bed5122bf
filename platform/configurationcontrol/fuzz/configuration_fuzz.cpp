// Any bytes as the bodies of successive configuration reads, split at zero
// bytes (no JSON text holds one): each parsed as the HTTP source parses a
// body, then taken by a control's own thread as it takes every read (first
// configuration, unchanged, changed with its difference, failed and read
// again). Nothing may crash, hang or leak.
#include "ConfigurationControl.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Gives the bodies in turn, then tells the harness that the control has
// taken them all.
class CFuzzSource : public CConfigurationConnection {
public:
  explicit CFuzzSource(std::vector<std::string> bodies) : m_bodies(std::move(bodies)) {}

  JSONObject Fetch() override {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_next == m_bodies.size()) {
      m_taken = true;
      m_done.notify_all();
      throw std::runtime_error("no more bodies");
    }
    const std::string& body = m_bodies[m_next++];
    lock.unlock();
    return JSONObject::StaticParse(body);
  }

  void Announce(const JSONObject& message) override { message.Stringify(false); }

  void WaitUntilTaken() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [this] { return m_taken; });
  }

private:
  const std::vector<std::string> m_bodies;
  std::mutex m_mutex;
  std::condition_variable m_done;
  size_t m_next = 0;
  bool m_taken = false;
};

class CFuzzControl : public CConfigurationControl {
public:
  explicit CFuzzControl(CFuzzSource* source) : CConfigurationControl(source) {}
  ~CFuzzControl() override { Stop(); }

  void OnInitialConfiguration(JSONObject config) override { config.Stringify(false); }
  void OnConfigurationChange(JSONObject diff) override {
    diff.Stringify(false);
    GetConfig().Stringify(false);
  }
  void OnError(const std::exception&) override {}
};

std::vector<std::string> Bodies(const std::string& input) {
  std::vector<std::string> bodies;
  size_t start = 0;
  for (size_t zero; (zero = input.find('\0', start)) != std::string::npos; start = zero + 1) {
    bodies.push_back(input.substr(start, zero - start));
  }
  bodies.push_back(input.substr(start));
  return bodies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFuzzSource* source = new CFuzzSource(Bodies(std::string(reinterpret_cast<const char*>(data), size)));
  CFuzzControl control(source);
  control.SetPollInterval(std::chrono::milliseconds(0));
  control.Start();
  source->WaitUntilTaken();
  return 0;
}
