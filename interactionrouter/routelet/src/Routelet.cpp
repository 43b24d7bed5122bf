// CRoutelet: the object, starting and finishing a test, and the waits.
#include "Routelet.h"

#include "HarnessSteps.h"
#include "JSONLua.h"
#include "RouteletLog.h"

#include <stdexcept>

namespace Routelet {

const char CRoutelet::className[] = "CRoutelet";

// The names scripts call. Slot 1 of each call holds the object, so a method's own arguments start
// at 2. The null pair ends the table.
const CRoutelet::RegType CRoutelet::methods[] = {
    {"StartTest", &CRoutelet::StartTest},
    {"WaitNodeConnected", &CRoutelet::WaitNodeConnected},
    {"WaitRequest", &CRoutelet::WaitRequest},
    {"ReplyCommand", &CRoutelet::ReplyCommand},
    {"Sleep", &CRoutelet::Sleep},
    {"FinishTest", &CRoutelet::FinishTest},
    {"LogInfo", &CRoutelet::LogInfo},
    {"LogWarning", &CRoutelet::LogWarning},
    {"LogError", &CRoutelet::LogError},
    {"SendCommand", &CRoutelet::SendCommand},
    {"SendAsyncCommand", &CRoutelet::SendAsyncCommand},
    {"WaitAsyncCommandReply", &CRoutelet::WaitAsyncCommandReply},
    {"AddCapability", &CRoutelet::AddCapability},
    {"RemoveCapability", &CRoutelet::RemoveCapability},
    {"SetGlobalTimerPort", &CRoutelet::SetGlobalTimerPort},
    {"SetGlobalTimerOffset", &CRoutelet::SetGlobalTimerOffset},
    {"GetGlobalTime", &CRoutelet::GetGlobalTime},
    {nullptr, nullptr}};

namespace {

// The answer to each fault ReadConfiguration finds; the texts of the exceptions thrown there do
// not reach the script.
const char kConfigurationError[] =
    "Error: You must specify a table with fields ProxyType (string), Servers (array of {type (strings), IP "
    "(string), port (int)}, optional) | (MyIP (string), MyPort (int)), IP (string, optional), Port (int, optional)";

// An empty proxyIP means that StartTest adds no proxy to the nodes.
struct Configuration {
  std::string proxyType;
  bool logRequests = false;
  std::string proxyIP;
  int proxyPort = 0;
  std::vector<serverDefinition> servers;
};

std::string ReadText(const JSONObject& value) {
  if (value.GetType() != JSONObject::JST_STRING) throw std::invalid_argument("not a text");
  return value.toString();
}

// Lua's 8080.0 arrives as an integer and passes; 80.5 is a real and "8080" a string, and both are
// refused.
int ReadPort(const JSONObject& value) {
  if (value.GetType() != JSONObject::JST_INT || value.toInt64() < 1 || value.toInt64() > 65535) {
    throw std::invalid_argument("not a port");
  }
  return value.toInt();
}

// Takes either a Servers list or a single node from MyIP and MyPort, which gets the type "IR". If
// Servers is there, MyIP and MyPort are not read.
Configuration ReadConfiguration(const JSONObject& table) {
  Configuration configuration;
  configuration.proxyType = ReadText(table["ProxyType"]);
  if (table.Exists("logRequests")) {
    if (table["logRequests"].GetType() != JSONObject::JST_BOOL) throw std::invalid_argument("logRequests");
    configuration.logRequests = table["logRequests"].toBool();
  }
  if (table.Exists("IP")) configuration.proxyIP = ReadText(table["IP"]);
  if (table.Exists("Port")) configuration.proxyPort = ReadPort(table["Port"]);
  if (table.Exists("Servers")) {
    const JSONObject& servers = table["Servers"];
    // An empty Lua table reads as an empty object.
    if (servers.GetType() != JSONObject::JST_ARRAY && !(servers.GetType() == JSONObject::JST_OBJ && servers.IsEmpty())) {
      throw std::invalid_argument("Servers");
    }
    // An empty object has no elements, so the list stays empty and StartTest refuses it with a
    // text of its own.
    for (size_t i = 0; i < servers.Size(); ++i) {
      const JSONObject& server = servers[static_cast<int>(i)];
      configuration.servers.push_back(
          serverDefinition{ReadText(server["type"]), ReadText(server["IP"]), ReadPort(server["port"])});
    }
  } else {
    configuration.servers.push_back(serverDefinition{"IR", ReadText(table["MyIP"]), ReadPort(table["MyPort"])});
  }
  return configuration;
}

}  // namespace

// Here the arguments start at 1, as there is no object on the stack yet. A number is refused too,
// not turned into text.
CRoutelet::CRoutelet(lua_State* L) : m_shared(std::make_shared<CShared>()) {
  if (lua_type(L, 1) != LUA_TSTRING) throw std::invalid_argument("CRoutelet: argument 1 (cluster id) must be a string");
  size_t length = 0;
  const char* clusterID = lua_tolstring(L, 1, &length);
  m_clusterID.assign(clusterID, length);  // every byte: it travels with its length
}

// The end of the test answered the queued requests; those already handed to
// the worker are answered there, as the test is over, before the nodes stop.
CRoutelet::~CRoutelet() {
  {
    std::lock_guard<std::recursive_mutex> lock(m_shared->m_luaMutex);
    m_shared->m_testOver = true;
  }
  // Called with the lock released: functions on the worker take it, and waiting for them while
  // holding it would never end.
  m_shared->m_asyncCall->Drain();
  for (NIRServer::CIRServer& node : m_irServer) node.StopServer();
  if (m_globalTimerStub) m_globalTimerStub->StopService();
  m_shared->m_asyncCall->AbortAndStop();
  // The worker's threads have been joined by now, so no function of theirs can still be using a
  // node.
  m_irServer.clear();
  std::lock_guard<std::recursive_mutex> lock(m_shared->m_luaMutex);
  m_shared->m_callbacks.clear();
}

// The harness's usual failure result: false and a text, for the script to check. The 2 is the
// number of values Lua takes from the stack.
int CRoutelet::Fail(lua_State* L, const std::string& message) {
  lua_pushboolean(L, 0);
  lua_pushlstring(L, message.data(), message.size());
  return 2;
}

// Also false in a coroutine that the test function creates itself, since that has its own
// lua_State. LookOrNote calls this with the lock already held, which the recursive mutex allows.
bool CRoutelet::InTestCoroutine(lua_State* L) {
  std::lock_guard<std::recursive_mutex> lock(m_shared->m_luaMutex);
  return L == m_shared->m_mainCoroutine && !m_shared->m_testOver;
}

// Starts the nodes, hands the test function to the worker as a coroutine and blocks the calling
// thread until the test is over. Meanwhile the worker runs Lua code in the same Lua universe, so
// this thread must leave L alone between PostResume and the end of the wait.
int CRoutelet::StartTest(lua_State* L) {
  if (!m_irServer.empty()) return Fail(L, "Error, test already started");
  if (!lua_istable(L, 2)) return Fail(L, "Error, parameter 1 must be a table");
  if (!lua_isfunction(L, 3)) return Fail(L, "Error, parameter 2 must be a function");
  Configuration configuration;
  try {
    configuration = ReadConfiguration(LuaTable2JSON(L, 2));
  } catch (const std::exception&) {
    return Fail(L, kConfigurationError);
  }
  if (configuration.servers.empty()) return Fail(L, "Error: Servers cannot be defined empty.");

  std::vector<std::shared_ptr<CIRCallbacks>> callbacks;
  for (size_t i = 0; i < configuration.servers.size(); ++i) {
    callbacks.push_back(std::make_shared<CIRCallbacks>(static_cast<int>(i), m_shared));
  }
  {
    // In place before any node listens: a proxy that is already up greets a
    // node as soon as it can, and only once.
    std::lock_guard<std::recursive_mutex> lock(m_shared->m_luaMutex);
    m_shared->m_proxyType = configuration.proxyType;
    m_shared->m_logRequests = configuration.logRequests;
    m_shared->m_proxyIP = configuration.proxyIP;
    m_shared->m_proxyPort = configuration.proxyPort;
    m_shared->m_callbacks = callbacks;
  }
  std::vector<NIRServer::CIRServer> nodes;
  try {
    for (size_t i = 0; i < configuration.servers.size(); ++i) {
      const serverDefinition& definition = configuration.servers[i];
      NIRServer::CIRServer node(m_clusterID, definition.IP, definition.port, definition.type);
      node.SetServerReference(callbacks[i]);
      // Listed before it starts, so that a node whose start throws is stopped with the others.
      nodes.push_back(node);
      node.StartServer();
      ReachStep(HarnessStep::NodeListening);
      if (!configuration.proxyIP.empty()) {
        node.AddProxy(configuration.proxyType, configuration.proxyIP, std::to_string(configuration.proxyPort));
      }
    }
  } catch (const std::exception& e) {
    // m_irServer is set only once all nodes have started, so after a failure here the script may
    // call StartTest again; the shared state is therefore put back too.
    for (NIRServer::CIRServer& node : nodes) node.StopServer();
    {
      // Greetings of the nodes that listened meanwhile count for no test.
      std::lock_guard<std::recursive_mutex> lock(m_shared->m_luaMutex);
      m_shared->m_callbacks.clear();
      m_shared->m_allConnected = false;
      m_shared->m_lastConnectionMessage = JSONObject();
    }
    const std::string message = e.what();
    nodes.clear();
    callbacks.clear();
    return Fail(L, message);  // nothing of this frame needs its destructor past here
  }

  // The thread stays on this stack, out of the collector's reach, while the test runs.
  lua_State* co = lua_newthread(L);
  // The copy of the function moves to the new thread's stack, which leaves the thread itself on
  // top of L.
  lua_pushvalue(L, 3);
  lua_xmove(L, co, 1);
  {
    std::lock_guard<std::recursive_mutex> lock(m_shared->m_luaMutex);
    // Set before the first resume: the test's first wait compares its lua_State with this one and
    // would otherwise be refused.
    m_shared->m_mainCoroutine = co;
  }
  // Also set before the first resume, as commands and replies fail while this list is empty.
  m_irServer = nodes;
  // The first resume brings no event with it, hence nullptr.
  CShared::PostResume(m_shared, nullptr);
  {
    std::unique_lock<std::recursive_mutex> lock(m_shared->m_luaMutex);
    // Waiting releases the lock for the worker. It releases one level only, so this thread must
    // not hold the recursive mutex a second time. The condition is checked first, so a test that
    // ended before this line is not missed.
    m_shared->m_conditionFinish.wait(lock, [this] { return m_shared->m_testOver; });
  }
  // Drops the thread, which the collector may now take.
  lua_pop(L, 1);
  lua_pushboolean(L, 1);
  return 1;
}

// Gives the number of values pushed if the event is already there or the call is refused, and -1
// if the wait is noted and the caller must yield. Noting does not arm it: the worker looks once
// more after the yield, so an event that comes in between is still found.
int CRoutelet::LookOrNote(lua_State* L, const Wait& wait) {
  CShared::PushValues event;
  bool noted = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_shared->m_luaMutex);
    event = m_shared->TakeEvent(wait);
    // Only a wait that must really yield needs the test's coroutine; an event already there is
    // given to any caller.
    if (!event && InTestCoroutine(L)) {
      m_shared->m_pendingWait = wait;
      noted = true;
    }
  }
  // Run with the lock released; it pushes the event's values and returns their count.
  if (event) return event(L);
  if (!noted) return Fail(L, "Error, must be called inside the test function");
  return -1;
}

// Nothing in this frame needs its destructor: under Lua 5.1 a yield across
// pcall raises here.
int CRoutelet::YieldForWait(lua_State* L) {
  ReachStep(HarnessStep::WaitYielding);
  lua_pushlightuserdata(L, CShared::WaitToken());
  // Nothing after this call runs here. When the coroutine is resumed, the values passed to it
  // become the results of the script's call.
  return lua_yield(L, 1);
}

// Split in two so that the lock guard and the event of LookOrNote are destroyed before the yield,
// which may leave by a jump that skips destructors.
int CRoutelet::StartWait(lua_State* L, const Wait& wait) {
  const int given = LookOrNote(L, wait);
  return given >= 0 ? given : YieldForWait(L);
}

int CRoutelet::WaitNodeConnected(lua_State* L) {
  if (!lua_isnoneornil(L, 2) && lua_type(L, 2) != LUA_TNUMBER) return Fail(L, "Error, parameter 1 must be a number");
  const lua_Number timeout = lua_isnoneornil(L, 2) ? 0 : lua_tonumber(L, 2);
  if (!(timeout >= 0)) return Fail(L, "Error, parameter 1 must be greater or equal than 0");
  if (timeout > kLongestWaitMs) return Fail(L, "Error, parameter 1 must be at most 2147483647");
  return StartWait(L, Wait{Wait::NodeConnected, -1, WaitMs(timeout)});
}

int CRoutelet::WaitRequest(lua_State* L) {
  if (lua_type(L, 2) != LUA_TNUMBER) return Fail(L, "Error, parameter 1 (timeout) must be a number");
  const lua_Number timeout = lua_tonumber(L, 2);
  if (!(timeout >= 0)) return Fail(L, "Error, parameter 1 (timeout) must be greater or equal than 0");
  if (timeout > kLongestWaitMs) return Fail(L, "Error, parameter 1 (timeout) must be at most 2147483647");
  return StartWait(L, Wait{Wait::Request, -1, WaitMs(timeout)});
}

// Answers the request whose callback is stored in m_responseCallback. The callback is copied under
// the lock but called without it, so a slow reply does not hold up the other threads.
int CRoutelet::ReplyCommand(lua_State* L) {
  if (m_irServer.empty()) return Fail(L, "Must be connected to a node to send command");
  ReplyFunction reply;
  {
    std::lock_guard<std::recursive_mutex> lock(m_shared->m_luaMutex);
    reply = m_shared->m_responseCallback;
  }
  if (!reply) return Fail(L, "Error: Must call to reply command only in response to a command");
  std::string failure;
  try {
    // The table is converted before the callback is called. If either throws, the stored callback
    // stays, and the script can call ReplyCommand again with a better table.
    reply(LuaTable2JSON(L, 2));
    std::lock_guard<std::recursive_mutex> lock(m_shared->m_luaMutex);
    // Cleared after a successful reply, so a second ReplyCommand for the same request is refused.
    m_shared->m_responseCallback = nullptr;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) return Fail(L, failure);
  lua_pushboolean(L, 1);
  return 1;
}

int CRoutelet::Sleep(lua_State* L) {
  if (lua_type(L, 2) != LUA_TNUMBER) return Fail(L, "Error, parameter 1 must be a number");
  const lua_Number time = lua_tonumber(L, 2);
  // The least is 1 millisecond: 0.5 is refused, and so is NaN.
  if (!(time >= 1)) return Fail(L, "Error, number must be greater than 0");
  if (time > kLongestWaitMs) return Fail(L, "Error, number must be at most 2147483647");
  return StartWait(L, Wait{Wait::Sleep, -1, WaitMs(time)});
}

int CRoutelet::FinishTest(lua_State* L) {
  {
    std::lock_guard<std::recursive_mutex> lock(m_shared->m_luaMutex);
    if (!m_shared->m_mainCoroutine || m_shared->m_testOver) return Fail(L, "Error, test not started");
    // Only a flag is set: the call returns true and the test function runs on from there. L is not
    // compared with the test's coroutine, so other coroutines may ask for the end too.
    m_shared->m_finishRequested = true;
  }
  lua_pushboolean(L, 1);
  return 1;
}

// Formats with Lua's own string.format, logs the text and returns it to the script.
int CRoutelet::Log(lua_State* L, int level) {
  // string.format's own errors reach the caller; no C++ object is alive here.
  lua_getglobal(L, "string");
  lua_getfield(L, -1, "format");
  lua_replace(L, 1);  // the object's slot: the format function takes the arguments from 2
  lua_pop(L, 1);
  // For LogInfo("%d", 5) the stack is now format, "%d", 5: a height of 3, so 2 arguments.
  lua_call(L, lua_gettop(L) - 1, 1);
  const char* text = lua_tostring(L, -1);
  // Passed as an argument, not as the format, so a percent sign in the finished text is printed as
  // it is.
  if (level == 0) Logger().Info("%s", text);
  if (level == 1) Logger().Warning("%s", text);
  if (level == 2) Logger().Error("%s", text);
  return 1;
}

int CRoutelet::LogInfo(lua_State* L) { return Log(L, 0); }
int CRoutelet::LogWarning(lua_State* L) { return Log(L, 1); }
int CRoutelet::LogError(lua_State* L) { return Log(L, 2); }

}  // namespace Routelet
