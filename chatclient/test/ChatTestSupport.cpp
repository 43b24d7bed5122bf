/*
 * Collects the callbacks and log lines a chat client reports into lists a test can read, and runs
 * that client against a peer in the same process. Both recorders append under their own lock and
 * notify; waiting tests then check the whole list again, so an entry that came before the wait
 * counts too. Readers get copies, which they can walk while more entries arrive. Nothing is ever
 * removed, so counts cover the recorder's whole life.
 */
#include "ChatTestSupport.h"

#include <future>

#include "Server.h"

namespace ChatTest {

namespace {

// A marker in the event queue: events run in posting order, so its promise is fulfilled only once
// the events posted before it have run.
class Flush : public ChatClient::IAsyncEvent {
public:
  explicit Flush(std::promise<void>& done) : m_done(done) {}
  void Process(ChatClient::IAsyncEventProcessor&) override { m_done.set_value(); }

private:
  std::promise<void>& m_done;
};

}  // namespace

void RecordingEvents::Record(const char* callback, const char* userId, const char* sessionId,
                             const char* data) {
  // Parsed before the lock is taken, so a long text does not hold up readers or other callbacks.
  Delivery delivery{callback, userId, sessionId, JSONObject::StaticParse(data)};
  std::lock_guard<std::mutex> guard(m_lock);
  m_seen.push_back(delivery);
  m_changed.notify_all();
}

std::vector<Delivery> RecordingEvents::Seen() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_seen;
}

bool RecordingEvents::WaitFor(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(m_lock);
  // The condition is tested before the first sleep and again at the timeout, so false means fewer
  // than `count` deliveries had come by then.
  return m_changed.wait_for(guard, timeout, [&] { return m_seen.size() >= count; });
}

size_t RecordingEvents::Count(const std::string& callback) const {
  std::lock_guard<std::mutex> guard(m_lock);
  size_t count = 0;
  for (const Delivery& delivery : m_seen) count += delivery.callback == callback;
  return count;
}

void RecordingLog::Record(const char* level, const char* message) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_lines.emplace_back(level, message);
  m_changed.notify_all();
}

size_t RecordingLog::Count(const std::string& level, const std::string& text) const {
  std::lock_guard<std::mutex> guard(m_lock);
  size_t count = 0;
  // The comparison result adds 1 or 0. An empty `text` is found in every line and so counts the
  // whole level.
  for (const auto& line : m_lines) count += line.first == level && line.second.find(text) != std::string::npos;
  return count;
}

bool RecordingLog::WaitFor(const std::string& level, const std::string& text,
                           std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_changed.wait_for(guard, timeout, [&] {
    for (const auto& line : m_lines)
      if (line.first == level && line.second.find(text) != std::string::npos) return true;
    return false;
  });
}

std::vector<std::pair<std::string, std::string>> RecordingLog::Lines() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_lines;
}

JSONObject ErrorOf(const std::exception& error) { return JSONObject::StaticParse(error.what()); }

std::string LoginValues(const std::string& name, const std::string& vcc) {
  JSONObject values = JSONObject::MakeObject();
  values["user_id"] = name + "@" + vcc;
  values["user_name"] = name;
  values["vcc"] = vcc;
  return values.Stringify();
}

void ChatFixture::SetUp() {
  // The peer comes first because the configuration is built from the port it listens on.
  m_peer.reset(new CChatPeer());
  // A minute for each answer, not the default 15 s: only a hang should fail
  // a request, however loaded the machine.
  JSONObject config = JSONObject::StaticParse(m_peer->Config());
  config["ServerTimeout"] = 60000;
  m_server = ChatClient::CreateServer(config.Stringify().c_str(), m_events, m_log);
}

void ChatFixture::TearDown() {
  // The server is let go while the peer it talks to still exists.
  m_server.reset();
  m_peer.reset();
}

ChatClient::IUser::Ptr ChatFixture::LoginUser(const std::string& name, const std::string& vcc) {
  const std::string id = name + "@" + vcc;
  return m_server->Login(id.c_str(), LoginValues(name, vcc).c_str());
}

std::vector<Delivery> ChatFixture::SettledDeliveries(const std::string& token) {
  // The log is searched from its start, so a reused name would match an earlier call's warning and
  // end the wait at once; the counter gives "probe-1", then "probe-2".
  const std::string session = "probe-" + std::to_string(++m_probes);
  EXPECT_TRUE(m_peer->SendEvent("OnNewMessage", token, session, JSONObject::MakeObject()));
  EXPECT_TRUE(m_log.WaitFor("Warning", "CUser::OnNewMessage - Session '" + session + "' not found"));
  std::promise<void> delivered;
  // Posted only after the warning was seen: any sooner, it could get ahead of deliveries the
  // command thread had yet to queue.
  static_cast<ChatClient::CServer&>(*m_server).GetEventProcessor().PostEvent(new Flush(delivered));
  EXPECT_EQ(delivered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return m_events.Seen();
}

}  // namespace ChatTest
