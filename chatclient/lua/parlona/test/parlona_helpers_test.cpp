// The chat module's helpers on their own: JSON <-> Lua conversions, typed
// field reads, server settings, the per-user queues, the sink and the log.

#include "ChatSink.h"
#include "ParlonaLog.h"
#include "ParlonaLua.h"
#include "ServerSettings.h"
#include "UserMessages.h"

#include <Quillet.h>
#include <lgTestState.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace Parlona;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

class ParlonaLuaTest : public LuaStateTest {
protected:
  // Converts the JSON text into the global "v".
  void SetFromJson(const std::string& text) {
    // The conversion leaves one value on the stack, which setting the global takes off again.
    JSON2LuaTable(L, JSONObject::StaticParse(text));
    lua_setglobal(L, "v");
  }

  // The JSON text of LuaTableToJson of the table that `code` returns.
  std::string JsonOf(const std::string& code) {
    EXPECT_EQ(0, luaL_dostring(L, code.c_str()));
    // The text is made while the table is still on the stack; the pop then restores the depth for
    // the next call.
    const std::string text = LuaTableToJson(L, -1).Stringify();
    lua_pop(L, 1);
    return text;
  }
};

// check_field reports by throwing, so it needs the boundary to become a Lua error. Its return
// value of 1 serves as the count of Lua results, the field itself.
int CheckVcc(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] { return check_field(L, 1, "vcc", LUA_TSTRING); });
}

// The table is argument 1, as the reader's error messages expect; the function name in them comes
// from the name it is registered under.
int Settings(lua_State* L) {
  return LuaGate::CallGuarded(L, [L] {
    lua_pushstring(L, ReadServerSettings(L, 1).Stringify().c_str());
    return 1;
  });
}

}  // namespace

TEST_F(ParlonaLuaTest, JsonBecomesLuaValues) {
  SetFromJson(R"({"list": [], "holes": [1, null, 3], "big": 4102444800000, "neg": -5,
                  "real": 2.5, "flag": false, "nested": {"a": {"b": "c"}}})");
  // The null must leave a gap at index 2 and not move the 3 down. The big number exceeds 32 bits,
  // so it would not survive a conversion through int.
  EXPECT_EQ("table,0,1,nil,3,4102444800000,-5,2.5,false,c",
            Eval("return type(v.list), #v.list, v.holes[1], v.holes[2], v.holes[3], "
                 "string.format('%.0f', v.big), v.neg, v.real, v.flag, v.nested.a.b"));
  // The explicit length keeps the NUL byte in the string; a conversion that took it as a C text
  // would give a length of 1.
  JSON2LuaTable(L, JSONObject(std::string("a\0b", 3)));
  lua_setglobal(L, "z");
  EXPECT_EQ("3", Eval("return #z"));
  JSON2LuaTable(L, JSONObject());
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_pop(L, 1);
}

// The texts the chat client returns go straight to Lua values.
TEST_F(ParlonaLuaTest, JsonTextBecomesLuaValuesAndBadTextThrows) {
  // One key holds a NUL byte after its "k", so the two keys must stay separate entries with the
  // values 1 and 2.
  PushJsonText(L, R"({"holes": [1, null, 3], "big": 4102444800000, "nested": {"a": ["\u00e9"]},
                     "k\u0000x": 1, "k": 2})");
  lua_setglobal(L, "v");
  EXPECT_EQ("1,nil,3,4102444800000,\xC3\xA9,1,2",
            Eval("return v.holes[1], v.holes[2], v.holes[3], string.format('%.0f', v.big), v.nested.a[1], "
                 "v['k\\0x'], v.k"));
  // The depth is compared after the failure: a text that does not parse must leave nothing on the
  // stack.
  const int top = lua_gettop(L);
  try {
    PushJsonText(L, "{\"a\": tru}");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    // Counting from 0, "tru" takes offsets 6 to 8, so the error points at the closing brace, where
    // the "e" was due.
    EXPECT_STREQ("JSON parse error at offset 9: Invalid value.", error.what());
  }
  EXPECT_EQ(top, lua_gettop(L));
}

TEST_F(ParlonaLuaTest, DeepJsonStopsWithAnErrorInsteadOfOverflowingTheStack) {
  JSONObject deep = JSONObject::MakeArray();
  for (int i = 0; i < 9000; ++i) {  // beyond what the Lua stack may hold
    JSONObject outer = JSONObject::MakeArray();
    // Each round wraps the array built so far in a new one, moving it so the growing tree is not
    // copied every time.
    outer.Append(std::move(deep));
    deep = std::move(outer);
  }
  const int top = lua_gettop(L);
  EXPECT_THROW(JSON2LuaTable(L, deep), std::runtime_error);
  // The throw may leave half-built tables behind, so the depth is reset before checking that the
  // state still runs code.
  lua_settop(L, top);
  EXPECT_EQ("ok", Eval("return 'ok'"));
}

TEST_F(ParlonaLuaTest, FlatTablesBecomeJsonObjects) {
  // The 'a' has the number key 1 and z holds a table, so both are skipped; x comes out as 1.0
  // because numbers are written as reals.
  EXPECT_EQ(R"({"x":1.0,"y":true})", JsonOf("return {'a', x = 1, y = true, z = {}}"));
  EXPECT_EQ(R"({"f":false,"s":"t"})", JsonOf("return {f = false, s = 't', fn = print, [2] = 'n'}"));
  EXPECT_EQ("{}", JsonOf("return {}"));
  JSONObject object = JSONObject::StaticParse(JsonOf("return {x = 1}"));
  // The written 1.0 must parse back as a double: a plain 1 would lose the number's type on the
  // way.
  EXPECT_EQ(JSONObject::JST_DOUBLE, object["x"].GetType());
}

TEST_F(ParlonaLuaTest, CheckFieldNamesTheFieldAndBothTypes) {
  lua_register(L, "checkvcc", CheckVcc);
  // An absent field counts as type nil. The "chunk:1:" in front is the position of the Lua code
  // that called the function.
  EXPECT_EQ("error: chunk:1: 'vcc' must be a 'string' and not a 'nil'", Eval("return checkvcc({})"));
  EXPECT_EQ("error: chunk:1: 'vcc' must be a 'string' and not a 'table'", Eval("return checkvcc({vcc = {}})"));
  EXPECT_EQ("vcc1", Eval("return checkvcc({vcc = 'vcc1'})"));
}

TEST(ParlonaHelpers, ExcludedKeysAreExactlyTheFiveLoginKeys) {
  for (const char* key : {"user_id", "user_name", "display_name", "vcc", "user_type"})
    EXPECT_TRUE(IsExcludedKey(key)) << key;
  // The match is exact in case and length. "coached_user" must stay outside the set, since Login
  // stores the rewritten id under that key and relies on the copying loop to send it.
  for (const char* key : {"User_Id", "coached_user", "id", "", "vcc "}) EXPECT_FALSE(IsExcludedKey(key)) << key;
  // The whole key counts, bytes after a NUL included.
  for (const std::string& key : {std::string("vcc\0", 4), std::string("user_type\0x", 11)})
    EXPECT_FALSE(IsExcludedKey(key)) << key.c_str();
}

TEST_F(ParlonaLuaTest, ServerSettingsTakeTheModuleDefaults) {
  lua_register(L, "settings", Settings);
  // The cases cover intervals ignored while keep-alive is off, a flag given as the number 1, and
  // conversions: server 10 becomes "10", 2000.9 becomes 2000 and -3.7 becomes -3.
  const struct {
    const char* table;
    const char* json;
  } cases[] = {
      {"{keep_alive_interval = 9, keep_alive_time = 9}",
       R"({"EnableKeepAlive":false,"KeepAliveInterval":0,"KeepAliveTime":0,"Port":1866,"Server":"127.0.0.1","ServerTimeout":15000})"},
      {"{keep_alive = 1}",
       R"({"EnableKeepAlive":true,"KeepAliveInterval":3000,"KeepAliveTime":0,"Port":1866,"Server":"127.0.0.1","ServerTimeout":15000})"},
      {"{server = 10, port = 2000.9, timeout = -3.7, keep_alive = true, keep_alive_interval = 5, keep_alive_time = 7}",
       R"({"EnableKeepAlive":true,"KeepAliveInterval":5,"KeepAliveTime":7,"Port":2000,"Server":"10","ServerTimeout":-3})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.json, Eval(std::string("return settings(") + c.table + ")")) << c.table;
  // A port beyond TCP's would reach another port once cut to 16 bits.
  for (const char* port : {"1e12", "65536", "131072 + 1866", "-1"})
    EXPECT_EQ("error: chunk:1: bad argument #1 to 'settings' (field 'port': number out of range)",
              Eval(std::string("return settings({port = ") + port + "})"))
        << port;
  // The limit itself is accepted. Of the refused ports, 131072 + 1866 is twice 65536 plus 1866, so
  // its low 16 bits alone would have looked like the default port.
  EXPECT_NE(std::string::npos, Eval("return settings({port = 65535})").find("\"Port\":65535"));
  EXPECT_EQ("error: chunk:1: bad argument #1 to 'settings' (field 'timeout': number expected, got string)",
            Eval("return settings({timeout = 'soon'})"));
}

TEST(ParlonaMessages, EventsComeOutOldestFirstPerUser) {
  CUserMessages messages;
  messages.AddMessage("a@v", "s", R"({"n":1})");
  messages.AddMessage("b@v", "s", R"({"n":9})");
  messages.AddMessage("a@v", "s", R"({"n":2})");
  messages.AddMessage("a@v", "s", R"({"n":3})");
  // Takes only the front event; the GetMessages call after it swaps out the remaining two in
  // order.
  EXPECT_EQ(1, messages.GetMessage("a@v", 0)["n"].toInt());
  CUserMessages::Messages rest = messages.GetMessages("a@v", 0);
  ASSERT_EQ(2u, rest.size());
  EXPECT_EQ(2, rest[0]["n"].toInt());
  EXPECT_EQ(3, rest[1]["n"].toInt());
  // The user's entry still exists in the map but its list is now empty, which must count as no
  // event.
  EXPECT_TRUE(messages.GetMessage("a@v", 0).IsNull());
  // A negative wait is clamped to 0, so this returns at once.
  EXPECT_TRUE(messages.GetMessages("a@v", -5).empty());
  EXPECT_EQ(9, messages.GetMessage("b@v", 0)["n"].toInt());
  // The text is parsed before anything is queued, so the failed call must leave the list empty.
  EXPECT_THROW(messages.AddMessage("a@v", "s", "not json"), std::runtime_error);
  EXPECT_TRUE(messages.GetMessages("a@v", 0).empty());
}

TEST(ParlonaMessages, AWaitKeepsItsDeadlineWhileOtherUsersGetEvents) {
  CUserMessages messages;
  std::atomic<bool> done{false};
  std::thread noise([&] {
    while (!done) {
      // Every event notifies all waiting readers, whichever user it is for, so the quiet reader is
      // woken about every 20 ms.
      messages.AddMessage("busy@v", "s", "{}");
      std::this_thread::sleep_for(milliseconds(20));
    }
  });
  const auto start = steady_clock::now();
  EXPECT_TRUE(messages.GetMessages("quiet@v", 300).empty());
  const auto waited = steady_clock::now() - start;
  // The flag must be set before the join, or the loop would never end.
  done = true;
  noise.join();
  // The lower bound shows that another user's event does not end the wait early.
  EXPECT_GE(waited, milliseconds(300));
  EXPECT_LT(waited, milliseconds(10000));  // a deadline moved by each event would never come
}

TEST(ParlonaMessages, AnEventWakesItsReaderAtOnceAndGoesToOneReaderOnly) {
  CUserMessages messages;
  // Each reader gives what it got and when it returned.
  auto read = [&] {
    JSONObject got = messages.GetMessage("a@v", 3000);
    // The time is taken inside the reader, because the get() calls below also wait for the loser's
    // full time-out.
    return std::make_pair(got, steady_clock::now());
  };
  auto first = std::async(std::launch::async, read);
  auto second = std::async(std::launch::async, read);
  // Gives both readers time to start waiting, so that the event has to wake one of them.
  std::this_thread::sleep_for(milliseconds(100));
  const auto sent = steady_clock::now();
  messages.AddMessage("a@v", "s", R"({"n":1})");
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_NE(a.first.IsNull(), b.first.IsNull());  // one got it, the other timed out
  const auto& winner = a.first.IsNull() ? b : a;
  EXPECT_EQ(1, winner.first["n"].toInt());
  // A reader that was not woken would see the event only at its deadline, about 2900 ms after the
  // send, well past this limit.
  EXPECT_LT(winner.second - sent, milliseconds(1500));
}

TEST(ParlonaSink, FilesEventsOnlyWhileAttachedAndIgnoresTransfers) {
  Sink sink;
  sink.OnNewMessage("a@v", "s", R"({"message":"OnNewMessage"})");  // no queues yet: dropped
  auto messages = std::make_shared<CUserMessages>();
  sink.Attach(messages);
  // Neither this call nor the disconnect may file anything for the user.
  sink.OnTransfer("a@v", "s", "t", "{}");
  sink.OnServerDisconnected();
  sink.OnNewMessage("a@v", "s", "broken {");  // dropped, nothing escapes
  sink.OnConnect("a@v", "s", R"({"message":"OnConnect"})");
  sink.OnSessionEnded("a@v", "s", R"({"message":"OnDisconnect"})");
  CUserMessages::Messages queued = messages->GetMessages("a@v", 0);
  // Of the five calls made while attached, just the connect and the session end are queued, in
  // that order.
  ASSERT_EQ(2u, queued.size());
  EXPECT_EQ("OnConnect", queued[0]["message"].toString());
  EXPECT_EQ("OnDisconnect", queued[1]["message"].toString());
  sink.Detach();
  sink.OnConnect("a@v", "s", "{}");
  // The test's own reference keeps the queues readable after Detach, and the read above emptied
  // them, so an event filed now would show.
  EXPECT_TRUE(messages->GetMessages("a@v", 0).empty());
}

// The sink's own reference keeps the queues alive for an event that races
// the environment being dropped (AddressSanitizer reports any use after free).
TEST(ParlonaSink, AnEventRacingDetachTouchesNoFreedQueue) {
  Sink sink;
  std::atomic<bool> done{false};
  std::thread delivery([&] {
    while (!done) sink.OnNewMessage("a@v", "s", R"({"text":"x"})");
  });
  for (int i = 0; i < 2000; ++i) {
    // The queues are passed as a temporary, so no reference stays in the test and Detach can free
    // them while an event is being delivered.
    sink.Attach(std::make_shared<CUserMessages>());
    sink.Detach();
  }
  done = true;
  delivery.join();
}

TEST(ParlonaLog, LogsUnderItsApplicationNameAndAgainAfterLogFree) {
  std::mutex lock;
  std::vector<Quillet::Record> records;
  Quillet::SetCaptureHook([&](const Quillet::Record& record) {
    // Eight threads log at the same time, so the shared vector needs the lock.
    std::lock_guard<std::mutex> guard(lock);
    records.push_back(record);
  });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([i] {
      LogWarning("first %d", i);
      // Threads 1, 3, 5 and 7 free the log between their two lines, while others may be writing;
      // no line may be lost.
      if (i % 2) LogFree();
      LogError("%s", "second");
    });
  for (std::thread& thread : threads) thread.join();
  LogFree();
  LogWarning("after free");
  LogFree();
  // The hook refers to local variables, so it is removed before the assertion below, which can
  // leave the test early.
  Quillet::SetCaptureHook(nullptr);
  // Eight threads with two lines each, plus the one after the free, make 17.
  ASSERT_EQ(17u, records.size());
  for (const Quillet::Record& record : records) EXPECT_EQ("ZevUrorAduzod", record.application);
  EXPECT_EQ("after free", records.back().message);
}
