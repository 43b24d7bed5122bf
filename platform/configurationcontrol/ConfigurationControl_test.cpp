/*
 * Runs controls against real sources, a file in a temporary directory and an HTTP server on the
 * loopback address, and checks which events they report and what they announce. The control's
 * thread records each event under a lock, and the test thread waits for a total count, so an index
 * into the events is a position since that control started. A test changes the source only after
 * the events of the previous step have come, because two changes between two polls would be seen
 * as one.
 */
#include "ConfigurationControl.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Records what the control reports and lets a test wait for it.
class CRecordingControl : public CConfigurationControl {
public:
  // The members are built before this body runs, so the thread started here can call the overrides
  // at once. The interval has to be set before Start().
  explicit CRecordingControl(CConfigurationConnection* source) : CConfigurationControl(source) {
    SetPollInterval(20ms);
    Start();
  }
  // Joins the thread while the overrides and the members they use still exist; the base destructor
  // would be too late for that.
  ~CRecordingControl() override { Stop(); }

  void OnInitialConfiguration(JSONObject config) override { Add("initial", config); }
  void OnConfigurationChange(JSONObject diff) override { Add("change", diff); }
  // The text is wrapped as a JSON value so that all four kinds of event fit one list.
  void OnError(const std::exception& error) override { Add("error", JSONObject(error.what())); }
  void OnInfo(std::string message) override { Add("info", JSONObject(message)); }

  // Waits until at least count events came (long enough for a loaded
  // machine), then gives them all.
  std::vector<std::pair<std::string, JSONObject>> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(m_lock);
    // A count already reached returns at once, so WaitFor(0) is a plain snapshot. After 30 s the
    // events so far are returned, which may be fewer than count.
    m_changed.wait_for(lock, 30s, [&] { return m_events.size() >= count; });
    return m_events;
  }

private:
  // Called on the control's thread, while WaitFor runs on the test's.
  void Add(const char* kind, JSONObject value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.emplace_back(kind, std::move(value));
    m_changed.notify_all();
  }
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::pair<std::string, JSONObject>> m_events;
};

class ConfigurationFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/configurationcontrol.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_dir = pattern;
  }
  void TearDown() override {
    // The files go first because rmdir removes only an empty directory. Removing a file that the
    // test never made just fails, and the result is ignored.
    std::remove((m_dir + "/node.json").c_str());
    std::remove((m_dir + "/node.json.announcements").c_str());
    rmdir(m_dir.c_str());
  }
  // Replaced whole, as a deployment would, so no read sees half a file.
  void Write(const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is complete before
    // the rename.
    std::ofstream(m_dir + "/next", std::ios::binary) << text;
    ASSERT_EQ(0, std::rename((m_dir + "/next").c_str(), (m_dir + "/node.json").c_str()));
  }
  std::string m_dir;
};

TEST_F(ConfigurationFileTest, OneEventPerChangeAndBadTextKeepsTheLastGoodConfiguration) {
  // Written before the control exists, so that the first poll succeeds and event 0 is the
  // configuration, not an error.
  Write(R"({"a":1})");
  CRecordingControl control(new CConfigurationConnectionFile(m_dir, "node.json"));
  auto events = control.WaitFor(1);
  ASSERT_EQ("initial", events[0].first);
  EXPECT_EQ(1, events[0].second["a"].toInt());

  Write(R"({"a":2})");
  events = control.WaitFor(2);
  ASSERT_EQ("change", events[1].first);
  EXPECT_EQ(JSONObject::JSDS_UPDATED, events[1].second["a"].GetDiffState());
  EXPECT_EQ(2, events[1].second["a"].toInt());

  // Cut off in the middle, so the read fails to parse and the value 2 stays current.
  Write(R"({"a":)");
  events = control.WaitFor(3);
  ASSERT_EQ("error", events[2].first);
  EXPECT_EQ(2, control.GetConfig()["a"].toInt());

  // One good read gives two events here: the recovery at index 3, then the change at index 4. The
  // difference is taken against the last good configuration, so "a", still 2, is unchanged and
  // only "b" is added.
  Write(R"({"a":2,"b":true})");
  events = control.WaitFor(5);
  ASSERT_EQ(5u, events.size());
  EXPECT_EQ("info", events[3].first);
  EXPECT_EQ("change", events[4].first);
  EXPECT_EQ(JSONObject::JSDS_NONE, events[4].second["a"].GetDiffState());
  EXPECT_EQ(JSONObject::JSDS_ADDED, events[4].second["b"].GetDiffState());

  // Polls without a change and a failure that lasts report nothing more.
  std::this_thread::sleep_for(150ms);
  // At a 20 ms interval, the 150 ms pause leaves room for several polls of the same text.
  EXPECT_EQ(5u, control.WaitFor(0).size());
}

TEST_F(ConfigurationFileTest, MissingFileIsOneErrorThenTheFileIsTheInitialConfiguration) {
  CRecordingControl control(new CConfigurationConnectionFile(m_dir, "node.json"));
  auto events = control.WaitFor(1);
  ASSERT_EQ("error", events[0].first);
  EXPECT_TRUE(control.GetConfig().IsNull());
  Write(R"({"x":[]})");
  // Three events, because the recovery from the reported error comes before the initial
  // configuration.
  events = control.WaitFor(3);
  EXPECT_EQ("initial", events[2].first);
}

TEST_F(ConfigurationFileTest, AnnouncementsAreAppendedInOrder) {
  Write("{}");
  {
    CRecordingControl control(new CConfigurationConnectionFile(m_dir, "node.json"));
    // Added before the ready announcement so that this carries it; it is also announced by itself,
    // which makes four lines from four calls.
    control.AddServiceDependency("billing");
    control.TriggerInteractionNodeReady("router", "10.0.0.1", 8080, "eu", 0);
    control.TriggerInteractionNodeEvent(JSONObject::StaticParse(R"({"load":3})"));
    control.TriggerInteractionNodeDown();
  }  // the destructor sends what is queued
  std::ifstream in(m_dir + "/node.json.announcements");
  std::vector<JSONObject> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(JSONObject::StaticParse(line));
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("service_dependency", lines[0]["event"].toString());
  EXPECT_EQ("billing", lines[0]["name"].toString());
  // Both sides are parsed, so the spacing of the written line does not matter.
  EXPECT_EQ(JSONObject::StaticParse(
                R"({"event":"node_ready","type":"router","ip":"10.0.0.1","port":8080,)"
                R"("instance":"eu","flags":0,"dependencies":["billing"]})"),
            lines[1]);
  EXPECT_EQ(3, lines[2]["data"]["load"].toInt());
  EXPECT_EQ("node_down", lines[3]["event"].toString());
  EXPECT_EQ("eu", lines[3]["node"]["instance"].toString());
}

TEST(ConfigurationControlTest, DestructorIsPromptDuringALongPollInterval) {
  class CIdle : public CConfigurationControl {
  public:
    // The directory does not exist, so the first read fails and OnError runs.
    CIdle() : CConfigurationControl(new CConfigurationConnectionFile("/nonexistent", "x")) {
      SetPollInterval(std::chrono::hours(1));
      Start();
    }
    ~CIdle() override { Stop(); }
    void OnInitialConfiguration(JSONObject) override {}
    void OnConfigurationChange(JSONObject) override {}
    // A promise can be set only once. That holds here, as a lasting failure is reported once.
    void OnError(const std::exception&) override { polled.set_value(); }
    std::promise<void> polled;  // the first poll failed: the long interval is next
  };
  auto control = std::make_unique<CIdle>();
  control->polled.get_future().wait();
  auto start = std::chrono::steady_clock::now();
  control.reset();
  // Far below the hour's interval, so this passes only if Stop() cuts the wait short.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// An HTTP configuration server on a free loopback port.
class ConfigurationHttpTest : public ::testing::Test {
protected:
  // The handlers run on the server's threads, so they share the status, the body and the
  // announcements with the test under m_lock. Binding before the thread starts makes the port
  // known to the test body.
  void SetUp() override {
    m_server.Get("/configuration", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard<std::mutex> guard(m_lock);
      response.status = m_status;
      response.set_content(m_body, "application/json");
    });
    m_server.Post("/announcements", [this](const httplib::Request& request, httplib::Response&) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_announcements.push_back(request.body);
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(m_port, 0);
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
  }
  void TearDown() override {
    // Makes listen_after_bind return; without it the join would not end.
    m_server.stop();
    m_thread.join();
  }
  // Sets both under one lock, so no request gets the new status with the old body.
  void Serve(int status, const std::string& body) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_status = status;
    m_body = body;
  }

  httplib::Server m_server;
  std::thread m_thread;
  int m_port = 0;
  std::mutex m_lock;
  int m_status = 200;
  std::string m_body = R"({"queues":{"q1":5}})";
  std::vector<std::string> m_announcements;
};

TEST_F(ConfigurationHttpTest, ReadsChangesReportsStatusAndPostsAnnouncements) {
  {
    // The inner block ends the control, which sends its queued announcement before the list is
    // examined below.
    CRecordingControl control(
        new CConfigurationConnectionHttp("127.0.0.1", static_cast<unsigned short>(m_port)));
    auto events = control.WaitFor(1);
    ASSERT_EQ("initial", events[0].first);
    EXPECT_EQ(5, events[0].second["queues"]["q1"].toInt());

    Serve(503, "busy");
    events = control.WaitFor(2);
    ASSERT_EQ("error", events[1].first);
    EXPECT_NE(std::string::npos, events[1].second.toString().find("503"));

    Serve(200, R"({"queues":{"q1":6}})");
    // The four events are initial, error, info and change.
    events = control.WaitFor(4);
    EXPECT_EQ("change", events[3].first);
    EXPECT_EQ(JSONObject::JSDS_UPDATED, events[3].second["queues"]["q1"].GetDiffState());

    control.TriggerInteractionNodeReady("router", "10.0.0.1", 1, "", 0);
  }
  std::lock_guard<std::mutex> guard(m_lock);
  ASSERT_EQ(1u, m_announcements.size());
  EXPECT_EQ("node_ready", JSONObject::StaticParse(m_announcements[0])["event"].toString());
}

TEST(ConfigurationHttpFailureTest, RefusedConnectionIsAnError) {
  // Counts on nothing listening on port 1 of the loopback address.
  CRecordingControl control(new CConfigurationConnectionHttp("127.0.0.1", 1));
  auto events = control.WaitFor(1);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ("error", events[0].first);
}

}  // namespace
