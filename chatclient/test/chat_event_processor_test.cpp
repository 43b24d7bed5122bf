// Event delivery on the processor's own thread, in posting order.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AsyncEventProcessor.h"

namespace {

using ChatClient::CAsyncEventProcessor;

// The vectors have no lock: the processor's thread fills them and the test reads them only after
// Stop(). The counter is atomic because events may also be released outside that thread.
struct Journal {
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> deleted{0};
};

class NumberedEvent : public ChatClient::IAsyncEvent {
public:
  NumberedEvent(Journal& journal, int number) : m_journal(journal), m_number(number) {}
  // Counting destructions shows that the processor owns what is posted and releases it, whether it
  // was delivered or not.
  ~NumberedEvent() override { ++m_journal.deleted; }
  void Process(ChatClient::IAsyncEventProcessor&) override {
    m_journal.order.push_back(m_number);
    m_journal.threads.push_back(std::this_thread::get_id());
  }

private:
  Journal& m_journal;
  int m_number;
};

class CountingSink : public ChatClient::IEvents {
public:
  void OnServerDisconnected() override { ++disconnected; }
  std::atomic<int> disconnected{0};
};

TEST(AsyncEventProcessor, DeliversInPostingOrderOnItsThreadAndStopDrainsTheQueue) {
  CountingSink sink;
  Journal journal;
  std::vector<int> expected;
  {
    // The inner scope ends the processor before the journal, which the destructor of a leftover
    // event still writes to.
    CAsyncEventProcessor processor(sink);
    for (int i = 0; i < 2000; ++i) {
      processor.PostEvent(new NumberedEvent(journal, i));
      expected.push_back(i);
      // Short pauses after events 0, 500, 1000 and 1500 let the thread catch up, so posts meet an
      // idle queue as well as a busy one.
      if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    processor.Stop();
    EXPECT_EQ(journal.order, expected);
    EXPECT_EQ(journal.deleted, 2000);
    for (const std::thread::id& thread : journal.threads) {
      EXPECT_EQ(thread, journal.threads.front());
      EXPECT_NE(thread, std::this_thread::get_id());
    }
    processor.Stop();  // a second stop delivers nothing twice
    // Posted after the stop: not delivered, released with the processor.
    processor.PostEvent(new NumberedEvent(journal, -1));
    EXPECT_EQ(journal.order.size(), 2000u);
  }
  // The 2000 delivered events plus the one posted after the stop, released without having run.
  EXPECT_EQ(journal.deleted, 2001);
}

TEST(AsyncEventProcessor, IdleStopIsPromptAndProtocolEventTellsTheSink) {
  CountingSink sink;
  CAsyncEventProcessor processor(sink);
  processor.PostEvent(new ChatClient::CProtocolEvent(JSONObject::MakeObject()));
  const auto start = std::chrono::steady_clock::now();
  processor.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));  // a lost wake-up hangs
  // Stop() drains the queue first, so the event has already reached the sink here.
  EXPECT_EQ(sink.disconnected, 1);
}

}  // namespace
