// The frame over a client that answers in-process: the shapes' results and
// errors, texts of full length, the one client and logger of the process,
// and Lua errors raised with no C++ object left behind (run under ASan's
// leak check).

#include "ServiceBinding.h"

#include "QuilletCaptureTest.h"
#include "lgPreloadHost.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Answers in-process. Its records are static because the frame makes and keeps the one instance
// itself; they therefore carry over from test to test.
class CFakeClient {
public:
  // Counts completed constructions: the throw comes before the increment.
  static inline int s_constructions = 0;
  // Works once: the constructor resets it before throwing, so the next attempt succeeds.
  static inline bool s_failNextConstruction = false;
  static inline std::vector<std::string> s_received;

  CFakeClient(const std::string& clusterID, const std::string& origin) {
    if (s_failNextConstruction) {
      s_failNextConstruction = false;
      throw std::runtime_error("cluster " + clusterID + " unreachable");
    }
    ++s_constructions;
  }
  void SetLogger(const NLibQuillet2Cpp::CLogger&) {}

  // Gives the request back under "request".
  JSONObject Echo(JSONObject& request) {
    JSONObject reply = JSONObject::MakeObject();
    reply["result"] = "OK";
    reply["request"] = request;
    return reply;
  }
  JSONObject Fail(JSONObject&) { throw std::runtime_error("engine down"); }
  // Takes a const request because JsonMethodWithFail parses into a const object, which could not
  // bind to the plain reference that Echo takes.
  JSONObject Report(const JSONObject& request) {
    if (request["fail"].toBool()) throw std::runtime_error("report refused");
    return request;
  }
  // Echo needs an lvalue; the dereferenced pointer gives one that lives until the full expression
  // ends, after Echo has returned.
  JSONObject Ready() { return Echo(*std::make_unique<JSONObject>("ready")); }
  // Nested deeper than a Lua conversion may go.
  JSONObject Deep(JSONObject&) {
    // Builds from the inside out: the text is wrapped 1200 times, each object holding the previous
    // value under "inner".
    JSONObject value("bottom");
    for (int i = 0; i < 1200; ++i) {
      JSONObject outer = JSONObject::MakeObject();
      outer["inner"] = std::move(value);
      value = std::move(outer);
    }
    return value;
  }
  // The JSON text under "text", handed on as it came or parsed.
  JSONText Relay(JSONObject& request) {
    if (request["fail"].toBool()) throw std::runtime_error("relay down");
    return JSONText::Check(request["text"].toString());
  }
  JSONObject RelayParsed(JSONObject& request) { return JSONObject::StaticParse(request["text"].toString()); }
  // Under QuietTypedMethod the throw leaves a default JSONText, whose empty text is pushed as nil.
  JSONText Lookup(const std::string& text) {
    if (text == "missing") throw std::runtime_error("Lookup: nothing");
    return JSONText::Check(text);
  }
  std::string Join(const std::string& a, const std::string& b) {
    if (a == "missing") throw std::runtime_error("Join: " + a + " not found");
    return a + "|" + b;
  }
  JSONObject::JSONArray List(const std::string& what) {
    if (what == "missing") throw std::runtime_error("List: nothing");
    return {JSONObject(what), JSONObject(1)};
  }
  // Checks all values before touching s_received, so a refused list such as {1} leaves the
  // previous record as it was.
  void Configure(const JSONObject::JSONArray& values) {
    for (const JSONObject& value : values) {
      if (value.GetType() != JSONObject::JST_STRING) throw std::invalid_argument("Configure: texts only");
    }
    s_received.clear();
    for (const JSONObject& value : values) s_received.push_back(value.toString());
  }
};

// The smallest binding that uses the two-text constructor and the logger; its static functions
// open the frame's protected state to the tests.
class CFake : public NServiceBinding::CServiceBinding<CFake, CFakeClient> {
public:
  static constexpr char className[] = "Fake";
  static constexpr const char* s_moduleName = "fake";
  static constexpr int s_constructorArguments = 2;
  static constexpr const char* s_initializedLine =
      "[CFake::InitializeClient] client initialized with cluster %s and origin %s";
  static const RegType methods[];
  static inline int s_cleanups = 0;

  explicit CFake(lua_State* L) : CServiceBinding(L) {}
  // Hides the frame's empty CleanupClient. The frame calls it through Binding, so this one runs
  // when the load count reaches 0; it leaves the client in place.
  static void CleanupClient() { ++s_cleanups; }
  static const NLibQuillet2Cpp::CLogger* Logger() { return s_clientLogger; }
  static bool HasClient() { return GetClient() != nullptr; }
};

// Join is listed under two shapes, so the tests can set a raised failure against a quiet one for
// the same member.
const CFake::RegType CFake::methods[] = {
    {"Echo", &CFake::JsonMethod<&CFakeClient::Echo>},
    {"Fail", &CFake::JsonMethod<&CFakeClient::Fail>},
    {"Deep", &CFake::JsonMethod<&CFakeClient::Deep>},
    {"Ready", &CFake::JsonMethodWithoutRequest<&CFakeClient::Ready>},
    {"Relay", &CFake::JsonMethod<&CFakeClient::Relay>},
    {"RelayParsed", &CFake::JsonMethod<&CFakeClient::RelayParsed>},
    {"QuietLookup", &CFake::QuietTypedMethod<&CFakeClient::Lookup>},
    {"Report", &CFake::JsonMethodWithFail<&CFakeClient::Report>},
    {"Join", &CFake::TypedMethod<&CFakeClient::Join>},
    {"QuietJoin", &CFake::QuietTypedMethod<&CFakeClient::Join>},
    {"QuietList", &CFake::QuietTypedMethod<&CFakeClient::List>},
    {"Configure", &CFake::TableMethod<&CFakeClient::Configure>},
    {nullptr, nullptr}};

// Runs first in this program: no client exists before it.
class ServiceBindingLifetime : public QuilletCaptureTest {};

TEST_F(ServiceBindingLifetime, OneClientAndLoggerForTheProcessAndARetryAfterAFailure) {
  ASSERT_FALSE(CFake::HasClient());
  CFakeClient::s_failNextConstruction = true;
  {
    // The block bounds the lives of both states: leaving it closes the second, which takes the
    // load count to 0.
    CPreloadHost first("fake", LuaGate::Guarded<CFake::OpenModule>);
    // The global object was never set, so the second result is nil.
    EXPECT_EQ("error: cluster north unreachable,nil",
              first.Run("local ok, e = pcall(require('fake').Fake, 'north', 'a'); return 'error: ' .. e, object"));
    // The logger is made before the client, so it exists although the construction threw.
    const NLibQuillet2Cpp::CLogger* logger = CFake::Logger();
    ASSERT_NE(nullptr, logger);
    EXPECT_EQ("", first.Run("require('fake').Fake('south', 'b')"));
    EXPECT_EQ(logger, CFake::Logger());  // the retry reused it
    EXPECT_EQ("", first.Run("require('fake').Fake('west', 'c')"));
    CPreloadHost second("fake", LuaGate::Guarded<CFake::OpenModule>);
    // The client was made through the first state, yet it answers here: it belongs to the process,
    // not to a Lua state.
    EXPECT_EQ("OK", second.Run("return require('fake').Fake('east', 'd'):Echo('{}').result"));
    // The attempt for north threw before being counted, and west and east found a client, so south
    // alone counts.
    EXPECT_EQ(1, CFakeClient::s_constructions);
    // Closing the state collects its sentinel and takes the load count from 2 to 1; the cleanup
    // waits for 0.
    first.Close();
    EXPECT_EQ(0, CFake::s_cleanups);  // the second state still holds the module
  }
  EXPECT_EQ(1, CFake::s_cleanups);
  EXPECT_TRUE(CFake::HasClient());
  // The failed attempt logs nothing, because the Info line is written after the client is made and
  // stored.
  ASSERT_EQ(1u, m_records.size());
  EXPECT_EQ("[CFake::InitializeClient] client initialized with cluster south and origin b",
            m_records[0].message);
  EXPECT_EQ("Fake", m_records[0].application);
}

class ServiceBindingTest : public QuilletCaptureTest {
protected:
  // Each test has its own Lua state with the globals fake and object, but shares the client. If an
  // earlier test made that client, the texts given here are ignored.
  void SetUp() override {
    QuilletCaptureTest::SetUp();
    ASSERT_EQ("", m_host.Run("fake = require 'fake'; object = fake.Fake('dialers', 'tests')"));
  }
  CPreloadHost m_host{"fake", LuaGate::Guarded<CFake::OpenModule>};
};

TEST_F(ServiceBindingTest, JsonMethodsGiveTheReplyOrTheClientErrorTable) {
  // The text holds x, a zero byte and y, so its length 3 plus 4 gives 7. The gsub makes the zero
  // byte visible, and its parentheses drop the replacement count.
  EXPECT_EQ("OK,5,x\\0y,7", m_host.Run(R"(
    local reply = object:Echo('{"n": 5, "text": "x\\u0000y"}')
    local text = reply.request.text
    return reply.result, reply.request.n, (text:gsub('%z', '\\0')), #text + 4)"));
  // Counting the members shows that the error table holds result and reason and nothing else.
  EXPECT_EQ("CLIENT_ERROR,engine down,2", m_host.Run(R"(
    local reply = object:Fail('{}')
    local members = 0
    for _ in pairs(reply) do members = members + 1 end
    return reply.result, reply.reason, members)"));
  EXPECT_EQ("OK,ready", m_host.Run("local r = object:Ready('ignored', 5); return r.result, r.request"));
}

// A reply kept as text reaches Lua straight from it; Lua must see what the
// parsed reply gives, and failures as with any reply.
TEST_F(ServiceBindingTest, RepliesKeptAsTextGiveWhatTheirParseGives) {
  // The show function writes a value with its type, so the number 12 and the text "12" differ. It
  // sorts the keys, as pairs has no fixed order, and prints numbers with 17 digits, enough to tell
  // any two doubles apart. The %q puts each text in quotes and escapes its quotes and backslashes,
  // which also makes it a valid JSON string for these samples.
  EXPECT_EQ("same", m_host.Run(R"(
    local function show(v)
      if type(v) ~= 'table' then return type(v) .. ':' .. (type(v) == 'number' and ('%.17g'):format(v) or tostring(v)) end
      local keys = {}
      for k in pairs(v) do keys[#keys + 1] = tostring(k) .. '=' .. show(v[k]) end
      table.sort(keys)
      return '{' .. table.concat(keys, ',') .. '}'
    end
    local texts = {
      '{"a": [1, null, 3], "b": {"c": -0.5, "d": 4294967296}, "e": "x\\u0000y\\u00ff"}',
      '{"a\\u0000b": 1, "a": 2, "a\\u0000c": 3}',
      '{"n": 9007199254740993, "m": -2147483649, "r": 1e308, "t": true, "f": false}',
      '[{"x": []}, {}, "", 0]',
      '"text"', '12', 'null',
    }
    for _, text in ipairs(texts) do
      local request = ('{"text": %q}'):format(text)
      local kept, parsed = show(object:Relay(request)), show(object:RelayParsed(request))
      if kept ~= parsed then return text .. ': ' .. kept .. ' against ' .. parsed end
    end
    return 'same')"));
  EXPECT_EQ("CLIENT_ERROR,relay down", m_host.Run("local r = object:Relay('{\"fail\": true}'); return r.result, r.reason"));
  EXPECT_EQ("nil", m_host.Run("return type(object:QuietLookup('missing'))"));
  EXPECT_EQ("2", m_host.Run("return object:QuietLookup('{\"b\": [1, 2]}').b[2]"));
}

// The FAIL shape guards the reading and the parse too.
TEST_F(ServiceBindingTest, JsonMethodsWithFailAnswerEveryFaultWithTheFailTable) {
  EXPECT_EQ("7", m_host.Run("return object:Report('{\"n\": 7}').n"));
  // The first fault comes from the client, the second from the parser before the client is called.
  // The broken text is 6 bytes long, so offset 6 is its end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"object:Report('{\"fail\": true}')", "FAIL,report refused"},
      {"object:Report('{\"n\": ')", "FAIL,JSON parse error at offset 6: Invalid value."},
  };
  for (const auto& [call, expected] : cases) {
    EXPECT_EQ(expected, m_host.Run("local r = " + call + "; return r.result, r.reason")) << call;
  }
  // The argument is fetched before the guarded part begins, so its absence raises instead of
  // giving the FAIL table. Lua leaves the object out of the count, hence #1 for stack position 2.
  EXPECT_EQ("error: host:1: bad argument #1 to 'Report' (string expected, got no value)", m_host.Run("object:Report()"));
}

TEST_F(ServiceBindingTest, RequestsAreParsedWholeAndBadOnesRaise) {
  // In the first case a parser that stopped at the zero byte would accept the valid object before
  // it. The last case calls with a dot, so 5 stands where the object belongs.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"object:Echo('{\"a\": 1}\\0{\"b\": 2}')", "zero byte outside a string"},
      {"object:Echo('{\"a\": ')", "JSON parse error at offset 6"},
      {"object:Echo()", "bad argument #1 to 'Echo' (string expected, got no value)"},
      {"object:Echo({})", "bad argument #1 to 'Echo' (string expected, got table)"},
      {"object.Echo(5, '{}')", "bad argument #1 to 'Echo' (Fake expected, got number)"},
  };
  for (const auto& [code, message] : cases) {
    SCOPED_TRACE(code);
    std::string result = m_host.Run(code);
    EXPECT_NE(result.find(message), std::string::npos) << result;
  }
  EXPECT_EQ("1", m_host.Run("return object:Echo(1).request"));  // a number is its text
}

// The reply is freed before the conversion's error is raised; ASan's leak
// check at exit would see it otherwise.
TEST_F(ServiceBindingTest, AReplyTooDeepForLuaRaisesWithoutLeaking) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ("error: Couldn't reserve space for JSON2LuaTable element.", m_host.Run("object:Deep('{}')"));
  }
  // The state and the shared client still work after the raised errors.
  EXPECT_EQ("OK", m_host.Run("return object:Echo('{}').result"));
}

TEST_F(ServiceBindingTest, TypedMethodsKeepTextsWholeAndFailByShape) {
  // Lua's escape puts a real zero byte into the first text, and the number 7 is taken as its text:
  // a, zero, b, | and 7 make 5 bytes.
  EXPECT_EQ("a\\0b|7,5", m_host.Run(R"(
    local joined = object:Join('a\0b', 7)
    return (joined:gsub('%z', '\\0')), #joined)"));
  EXPECT_EQ("error: Join: missing not found", m_host.Run("return object:Join('missing', 'x')"));
  // The quiet failure gives an empty text, not nil; the type is returned too because the empty
  // first field alone would not show it.
  EXPECT_EQ(",string", m_host.Run("local r = object:QuietJoin('missing', 'x'); return r, type(r)"));
  EXPECT_EQ("table,0", m_host.Run("local r = object:QuietList('missing'); return type(r), #r"));
  EXPECT_EQ("abc,1", m_host.Run("local r = object:QuietList('abc'); return r[1], r[2]"));
  // Quiet covers the client's exceptions alone: the arguments are read before the try block, so a
  // missing one still raises.
  EXPECT_NE(std::string::npos,
            m_host.Run("object:QuietJoin('a')").find("bad argument #2 to 'QuietJoin' (string expected, got no value)"));
}

TEST_F(ServiceBindingTest, TableMethodsHandTheArrayOver) {
  EXPECT_EQ("", m_host.Run("object:Configure({'a', 'b\\0c'})"));
  // The length 3 is given because a plain literal would end at its zero byte.
  EXPECT_EQ((std::vector<std::string>{"a", std::string("b\0c", 3)}), CFakeClient::s_received);
  // An empty Lua table may arrive as an empty JSON object; CallWithArray then hands over an empty
  // array, which clears the record.
  EXPECT_EQ("", m_host.Run("object:Configure({})"));
  EXPECT_TRUE(CFakeClient::s_received.empty());
  // The three are refused at different stages: by the client, by the change to an array before the
  // client is called, and by the type check before any conversion.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"object:Configure({1})", "error: Configure: texts only"},
      {"object:Configure({x = 1})", "error: JSONObject: a value of type object is not an array"},
      {"object:Configure('a')", "error: host:1: bad argument #1 to 'Configure' (table expected, got string)"},
  };
  for (const auto& [code, message] : cases) {
    EXPECT_EQ(message, m_host.Run(code)) << code;
  }
  // A table that Lua cannot convert raises the conversion's own error.
  EXPECT_NE(std::string::npos,
            m_host.Run("local t = {}; t[1] = t; object:Configure(t)").find("contains itself"));
}

}  // namespace
