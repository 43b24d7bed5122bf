// shortwire's Server answering from Lua (poll mode: PollTasks and
// ReplyCommand on the benchmark thread) beside libsmpp::CSMPPServer with a
// C++ CSMSCCallback answering at once. Sessions are libsmpp::CSMPPClient on
// threads of their own; each round every session binds and unbinds
// (Binds) or submits 8 messages (Messages). Args: the number of sessions.
#include "LuaSMPPServer.h"
#include "ModuleEntry.h"
#include "SMPPClient.h"
#include "SMPPServer.h"
#include "lgGuard.h"
#include "support/BenchHost.h"
#include "testing/FreeLoopbackPort.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Measures how quickly a server answers rounds of work from several client sessions, with the
// replies coming either from a C++ callback or from a Lua function. Run starts one of the two
// servers and then a set of session threads, and each iteration hands every thread the same piece
// of work. While a round is open, the benchmark thread keeps asking whether it is done; in the Lua
// case it also serves the pending tasks between those checks, since the replies come from that
// thread.
constexpr int kMessagesPerRound = 8;

int Entry(lua_State* L) { return LuaGate::Guarded<Shortwire::OpenModule>(L); }

struct CQuiet : libsmpp::CESMECallback {
  void OnConnectionLost(int) override {}
  void OnIncomingMessage(const std::string&, const std::string&, const std::string&) override {}
};

struct CAtOnce : libsmpp::CSMSCCallback {
  libsmpp::LoginResult ValidateUser(uint32_t, libsmpp::BindType, const std::string&, const std::string&,
                                    const std::string&) override {
    return libsmpp::LOGIN_RESULT_OK;
  }
  libsmpp::DeliveryResult DeliverMessage(uint32_t, const std::string&, const std::string&, const std::string&) override {
    return libsmpp::DELIVERY_OK;
  }
  void OnUserDisconnected(uint32_t, const std::string&, libsmpp::DisconnectReason) override {}
};

// Session threads that run one round of work each when asked.
class CSessions {
public:
  // Each thread keeps one client for its whole life, so a session left bound in one round is still
  // bound in the next. The threads start in the constructor body, after the mutex, condition
  // variable and counters they use have been initialised.
  CSessions(int count, uint16_t port) {
    for (int i = 0; i < count; ++i)
      m_threads.emplace_back([this, port] {
        libsmpp::CSMPPClient client(std::make_shared<CQuiet>(), "127.0.0.1", port, libsmpp::BIND_TYPE_TRANSCEIVER);
        // Starts equal to m_round, so a thread that first gets here after Begin has already raised
        // the round to 1 still sees a difference and takes part.
        uint64_t seen = 0;
        for (;;) {
          std::function<void(libsmpp::CSMPPClient&)> work;
          {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_start.wait(lock, [&] { return m_stop || m_round != seen; });
            if (m_stop) return;
            seen = m_round;
            // Copied under the lock and called after releasing it, so the sessions work in
            // parallel instead of one at a time.
            work = m_work;
          }
          work(client);
          std::lock_guard<std::mutex> lock(m_mutex);
          ++m_finished;
        }
      });
  }
  // A thread in the middle of its work completes it before it sees m_stop. Joining here keeps the
  // mutex and the condition variable alive until the last thread has left them.
  ~CSessions() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_start.notify_all();
    for (std::thread& thread : m_threads) thread.join();
  }
  // Call this only once Done is true for the previous round: m_finished restarts at 0, and a
  // thread still busy with older work would be counted towards the new round.
  void Begin(std::function<void(libsmpp::CSMPPClient&)> work) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_work = std::move(work);
      m_finished = 0;
      ++m_round;
    }
    m_start.notify_all();
  }
  bool Done() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished == static_cast<int>(m_threads.size());
  }

private:
  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_start;
  std::function<void(libsmpp::CSMPPClient&)> m_work;
  uint64_t m_round = 0;
  int m_finished = 0;
  bool m_stop = false;
};

// Ends unbound, so the next round has to bind again. A refusal throws on the session thread, where
// nothing catches it, and so terminates the process.
void BindAndUnbind(libsmpp::CSMPPClient& client) {
  if (client.Bind() != libsmpp::LOGIN_RESULT_OK) throw std::runtime_error("bind refused");
  client.Unbind();
}

// Binds only if the session is not bound yet: the first round includes the bind, later ones just
// the submits.
void Submit(libsmpp::CSMPPClient& client) {
  if (!client.IsBound() && client.Bind() != libsmpp::LOGIN_RESULT_OK) throw std::runtime_error("bind refused");
  for (int i = 0; i < kMessagesPerRound; ++i) client.SendMessage("100", "200", "a message of some length");
}

// serve(ms): answers every task polled within ms; `server` listens on the port.
struct CLuaCentre {
  CBenchHost host{"shortwire", Entry};
  lua_State* const L = host.State();
  explicit CLuaCentre(uint16_t port) {
    // Tasks without a ticket are passed over; only those carrying one get a reply.
    host.Run("sw = require 'shortwire' server = sw.Server() server:Start(" + std::to_string(port) + ") "
                   "function serve(ms) for _, t in ipairs(server:PollTasks(ms)) do "
                   "if t.ticket then server:ReplyCommand(t.ticket) end end end");
    // luaL_ref pops the function and keeps it in the registry, so Serve fetches it by number
    // instead of by global name.
    lua_getglobal(L, "serve");
    m_serve = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  void Serve() {
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_serve);
    lua_pushinteger(L, 1);
    lua_call(L, 1, 0);
  }
  int m_serve = LUA_NOREF;
};

// Both branches are compiled for either value of Lua, so both pointers exist and the one not
// chosen stays null.
template <bool Lua>
void Run(benchmark::State& state, void (*work)(libsmpp::CSMPPClient&), int perSession) {
  const uint16_t port = FreeLoopbackPort();
  std::unique_ptr<CLuaCentre> lua;
  std::unique_ptr<libsmpp::CSMPPServer> native;
  if (Lua) {
    lua.reset(new CLuaCentre(port));
  } else {
    native.reset(new libsmpp::CSMPPServer(std::make_shared<CAtOnce>(), port, 0));
    native->Start();
  }
  // Declared after the servers so that it is destroyed first: the threads are joined and their
  // clients gone before the server stops.
  CSessions sessions(static_cast<int>(state.range(0)), port);
  for (auto _ : state) {
    sessions.Begin(work);
    while (!sessions.Done()) {
      if (Lua)
        lua->Serve();
      else
        std::this_thread::yield();
    }
  }
  // With 16 sessions and 8 messages each, one iteration counts as 128 items.
  state.SetItemsProcessed(state.iterations() * state.range(0) * perSession);
}

void BM_CppBinds(benchmark::State& state) { Run<false>(state, BindAndUnbind, 1); }
void BM_LuaBinds(benchmark::State& state) { Run<true>(state, BindAndUnbind, 1); }
void BM_CppMessages(benchmark::State& state) { Run<false>(state, Submit, kMessagesPerRound); }
void BM_LuaMessages(benchmark::State& state) { Run<true>(state, Submit, kMessagesPerRound); }

BENCHMARK(BM_CppBinds)->Arg(1)->Arg(16)->UseRealTime();
BENCHMARK(BM_LuaBinds)->Arg(1)->Arg(16)->UseRealTime();
BENCHMARK(BM_CppMessages)->Arg(1)->Arg(16)->UseRealTime();
BENCHMARK(BM_LuaMessages)->Arg(1)->Arg(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
