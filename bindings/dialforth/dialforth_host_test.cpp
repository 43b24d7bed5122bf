// dialforth in a host: several Lua states on several threads share one
// client and one Info line, kept after every state closed; what is logged
// around lookups and engine addresses.

#include "Dialforth.h"

#include "QuilletCaptureTest.h"
#include "lgPreloadHost.h"
#include "testing/ServicePeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class DialforthHost : public QuilletCaptureTest {
protected:
  // Preloads the guarded entry function under the name the scripts require, so a state runs
  // OpenModule at its first require, not when it is made.
  static std::unique_ptr<CPreloadHost> NewState() {
    return std::make_unique<CPreloadHost>("dialforth", LuaGate::Guarded<CDialforth::OpenModule>);
  }

  // Compares the start of the message alone, not the level. It reads m_records without a lock, so
  // call it once the logging threads are joined.
  std::size_t InfoLines(const std::string& start) const {
    std::size_t count = 0;
    for (const Quillet::Record& record : m_records) {
      if (record.message.rfind(start, 0) == 0) ++count;
    }
    return count;
  }

  NServiceCall::CServicePeer m_peer{"dialers"};
};

// Expects to make the process's first client: had another test made it earlier, the creation line
// with origin "state" would be absent and the count 0.
TEST_F(DialforthHost, EightStatesShareOneClientThatOutlivesThem) {
  m_peer.SetScript("StartProcess", NServiceCall::PeerScript::Answer("{\"result\": \"OK\", \"processId\": \"p1\"}"));
  const int states = 8;
  std::vector<std::unique_ptr<CPreloadHost>> hosts;
  // The states are made here on one thread; afterwards each is driven by a single thread, because
  // a Lua state must not be entered by two at once.
  for (int i = 0; i < states; ++i) hosts.push_back(NewState());
  std::atomic<int> ready{0};
  std::vector<std::string> results(states);
  std::vector<std::thread> threads;
  for (int i = 0; i < states; ++i) {
    threads.emplace_back([&, i] {
      // A start barrier: no thread goes on before all eight have counted themselves, so the
      // constructions compete for the first client.
      ++ready;
      while (ready < states) std::this_thread::yield();
      // Engines connect in the background: the first calls may find none.
      results[i] = hosts[i]->Run(
          "local dialforth = require 'dialforth'\n"
          "local engine = dialforth.Dialforth('dialers', 'state" + std::to_string(i) + "')\n"
          "engine:AddKnownOutboundEngine('127.0.0.1', " + m_peer.PortText() + ")\n"
          "local reply, deadline = nil, os.time() + 60\n"
          "repeat reply = engine:StartProcess('{}') until reply.result == 'OK' or os.time() > deadline\n"
          "for call = 1, 50 do reply = engine:StartProcess('{}') end\n"
          "return reply.result, reply.processId");
    });
  }
  for (auto& thread : threads) thread.join();
  for (const std::string& result : results) EXPECT_EQ("OK,p1", result);
  // Any of state0 to state7 may win the race, so the prefix stops before the digit.
  EXPECT_EQ(1u, InfoLines("[CDialforth::InitializeClient] client initialized with cluster dialers and origin state"));
  EXPECT_EQ(static_cast<std::size_t>(states), InfoLines("[CDialforth::AddKnownOutboundEngine] Adding known outbound engine: 127.0.0.1:"));
  // Each state makes at least one call in the repeat loop and 50 after it: 8 * 51 = 408. Retries
  // before the first OK may add more.
  EXPECT_GE(m_peer.Received("StartProcess").size(), static_cast<std::size_t>(states * 51));

  hosts.clear();  // every state closed: the module's last unload
  auto later = NewState();
  // No engine is added here: the OK shows that the kept client still knows the one added by the
  // closed states.
  EXPECT_EQ("OK,p1", later->Run("local engine = require('dialforth').Dialforth('elsewhere', 'late')\n"
                                "local reply = engine:StartProcess('{}')\n"
                                "return reply.result, reply.processId"));
  EXPECT_EQ(0u, InfoLines("[CDialforth::InitializeClient] client initialized with cluster elsewhere"));
  EXPECT_EQ(0u, m_peer.Received("StartProcess").back().origin.rfind("state", 0));  // the first client's origin
}

TEST_F(DialforthHost, LookupsLogNothingAndARefusedAddressRaisesAfterItsLogLine) {
  using NServiceCall::PeerScript;
  auto host = NewState();
  // The script's engine is a global, so the later Run calls on this host find it again.
  ASSERT_EQ("OK", host->Run("engine = require('dialforth').Dialforth('dialers', 'host')\n"
                            "engine:AddKnownOutboundEngine('127.0.0.1', '" + m_peer.PortText() + "')\n"
                            "local reply, deadline = nil, os.time() + 60\n"
                            "repeat reply = engine:AreNodesReady() until reply.result == 'OK' or os.time() > deadline\n"
                            "return reply.result"));
  // Drops the lines of construction and address, so the emptiness check below speaks for the two
  // lookups alone.
  m_records.clear();
  m_peer.SetScript("GetCampaignProcessId", PeerScript::Error("NOT_FOUND", "unknown campaign"));
  m_peer.SetScript("GetCampaignBatches", PeerScript::Error("NOT_FOUND", "unknown campaign"));
  // The failed lookups raise nothing: the first gives an empty text, the second an empty table of
  // length 0.
  EXPECT_EQ(",0", host->Run("return engine:GetCampaignProcessId('north', 'gone@north'),"
                            " #engine:GetCampaignBatches('north', 'gone@north')"));
  EXPECT_TRUE(m_records.empty());

  EXPECT_EQ("error: AddKnownOutboundEngine: invalid address '127.0.0.1:http'",
            host->Run("engine:AddKnownOutboundEngine('127.0.0.1', 'http')"));
  // The refused address still leaves one record, as the line is written before the error is
  // raised.
  ASSERT_EQ(1u, m_records.size());
  EXPECT_EQ("[CDialforth::AddKnownOutboundEngine] Adding known outbound engine: 127.0.0.1:http",
            m_records[0].message);
  EXPECT_EQ(Quillet::LEVEL_INFO, m_records[0].level);
}

}  // namespace
