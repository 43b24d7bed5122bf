// The frame of the service-client bindings: one Lua class per module whose
// objects all work through one process-wide client of an in-house service.
//
// A binding derives from CServiceBinding<itself, its client> and supplies:
//   static constexpr char className[];            the Lua class name (also the logger's name)
//   static constexpr const char* s_moduleName;    the module table's name
//   static constexpr int s_constructorArguments;  texts the constructor reads: 2 (clusterID,
//                                                 origin), 1 (clusterID) or 0 (then the binding
//                                                 has no client object and supplies a static
//                                                 InitializeClient() of its own)
//   static constexpr const char* s_initializedLine;
//                                                 Info line of the client's creation, with
//                                                 the constructor's texts; null: no logger
//   static const RegType methods[];               the methods, each one of the shapes below
// and its entry function:
//   LUAGATE_MODULE_ENTRY luaopen_<module>(lua_State* L) { return LuaGate::Guarded<CX::OpenModule>(L); }
//
// The client is created by the first construction in the process and kept
// to its end; calls run on a copy of the shared pointer taken under the lock,
// never under it. Texts cross in both directions with their full length.
//
// A client member that hands on a reply whole gives it as JSONText, which
// reaches Lua straight from the text; members that give a JSONObject are
// converted with JSON2LuaTable. Both give Lua the same values.
//
// JSON2LuaTable and LuaTable2JSON raise Lua errors (a longjmp that skips C++
// destructors), so the shapes call them only where no C++ object of theirs
// is alive, or inside a protected call whose error is raised again once the
// C++ objects are gone.
#pragma once

#include "JSONObject.h"
#include "JSONText.h"
#include "LuaJSON.h"
#include "libQuillet2Cpp.h"
#include "luagate.h"

#include <lua.hpp>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace NServiceBinding {

// The argument at `position` as text of its full length; a number is taken
// as its text, anything else raises Lua's argument error.
inline std::string ReadText(lua_State* L, int position)
{
    size_t length = 0;
    const char* text = LuaGate::checklstring(L, position, &length);
    return std::string(text, length);
}

// The JSON text at `position`, parsed from all its bytes: a zero byte inside
// is refused by the parser, not read as the end. The parser's
// JSONObject::ParseError reaches Lua as an error with its message.
inline JSONObject ParseRequest(lua_State* L, int position)
{
    size_t length = 0;
    const char* text = LuaGate::checklstring(L, position, &length);
    return JSONObject::StaticParse(text, length);
}

// The error object of a JSON method whose client call failed.
inline JSONObject MakeExceptionResult(const char* reason)
{
    JSONObject result = JSONObject::MakeObject();
    result["result"] = "CLIENT_ERROR";
    result["reason"] = reason;
    return result;
}

// The error object of a JSON method with FAIL.
inline JSONObject MakeError(const char* reason)
{
    JSONObject result = JSONObject::MakeObject();
    result["result"] = "FAIL";
    result["reason"] = reason;
    return result;
}

// The argument at `position` as a 32-bit integer: a number or a numeric
// text, its fraction cut off as Lua cuts it; a value outside 32 bits is
// refused, not wrapped.
inline int ReadInteger(lua_State* L, int position)
{
    const std::optional<int> number = LuaGate::tointeger<int>(LuaGate::checknumber(L, position));
    if (!number)
        LuaGate::argerror(L, position, "number out of the 32-bit integer range");
    return *number;
}

// The argument at `position` as text, or "" when it is absent or nil.
inline std::string ReadOptionalText(lua_State* L, int position)
{
    return lua_isnoneornil(L, position) ? std::string() : ReadText(L, position);
}

// Lua's truth: nil, false and a missing argument are false.
inline bool ReadFlag(lua_State* L, int position) { return lua_toboolean(L, position) != 0; }

// The values of the table at `position` (keys ignored) in traversal order,
// each a text.
inline std::vector<std::string> ReadTextList(lua_State* L, int position)
{
    LuaGate::checktype(L, position, LUA_TTABLE);
    std::vector<std::string> texts;
    lua_pushnil(L);
    while (lua_next(L, position)) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length); // the value's own slot: the key stays intact
        if (!text) {
            lua_pop(L, 2);
            LuaGate::argerror(L, position, "table of texts expected");
        }
        texts.emplace_back(text, length);
        lua_pop(L, 1);
    }
    return texts;
}

// Runs Push(L, value) inside a protected call: true with its one value on
// top, or false with the Lua error message there, to be raised by the caller
// once its C++ objects are gone. For pushes that may raise Lua errors (a
// memory error, a stack that cannot grow).
template <class Value, void (*Push)(lua_State*, const Value&)>
bool PushProtected(lua_State* L, const Value& value)
{
    struct Call {
        static int Run(lua_State* L)
        {
            Push(L, *static_cast<const Value*>(lua_touserdata(L, 1)));
            return 1;
        }
    };
    lua_pushcfunction(L, Call::Run);
    lua_pushlightuserdata(L, const_cast<Value*>(&value));
    return lua_pcall(L, 1, 1, 0) == 0;
}

// A JSON method's result: the client's reply (a JSONObject, or the JSONText
// of one), or the error table made here when the call threw.
template <class Reply>
struct JsonResult {
    Reply reply{};
    bool failed = false;
    JSONObject error;
};

namespace detail {

// Results of the shapes: true with one value pushed, or false with the Lua
// error message on top (see PushProtected).
inline bool Push(lua_State* L, const JSONObject& value) { return PushProtected<JSONObject, JSON2LuaTable>(L, value); }

inline bool Push(lua_State* L, const JSONObject::JSONArray& values) { return Push(L, JSONObject(values)); }

// A checked text always decodes; the text of no value (a default result)
// is nil, as the null value is.
inline void PushJSONText(lua_State* L, const JSONText& value)
{
    const std::string& text = value.Text();
    if (text.empty())
        lua_pushnil(L);
    else if (!JSONText2LuaTable(L, text.c_str(), text.size()))
        lua_error(L);
}

inline bool Push(lua_State* L, const JSONText& value) { return PushProtected<JSONText, PushJSONText>(L, value); }

template <class Reply>
bool Push(lua_State* L, const JsonResult<Reply>& result)
{
    return result.failed ? Push(L, result.error) : Push(L, result.reply);
}

inline bool Push(lua_State* L, const std::string& text)
{
    lua_pushlstring(L, text.data(), text.size());
    return true;
}

inline bool Push(lua_State* L, bool flag)
{
    lua_pushboolean(L, flag);
    return true;
}

inline bool Push(lua_State* L, double number)
{
    lua_pushnumber(L, number);
    return true;
}

inline void PushTextArray(lua_State* L, const std::vector<std::string>& texts)
{
    lua_createtable(L, static_cast<int>(texts.size()), 0);
    for (size_t i = 0; i < texts.size(); ++i) {
        lua_pushlstring(L, texts[i].data(), texts[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

inline bool Push(lua_State* L, const std::vector<std::string>& texts)
{
    return PushProtected<std::vector<std::string>, PushTextArray>(L, texts);
}

// A typed call whose failure is answered, not raised: its value, or the
// exception's text.
template <class Result>
struct Outcome {
    Result value{};
    bool failed = false;
    std::string reason;
};

// The results of an outcome: its value (1), or false and the text (2); -1
// with the Lua error message on top when the push failed (see PushProtected).
template <class Result>
int PushOutcome(lua_State* L, const Outcome<Result>& outcome)
{
    if (!outcome.failed)
        return Push(L, outcome.value) ? 1 : -1;
    lua_pushboolean(L, 0);
    lua_pushlstring(L, outcome.reason.data(), outcome.reason.size());
    return 2;
}

// Arguments of typed members, read from Lua by their C++ type.
template <class Argument>
struct Read;

template <>
struct Read<std::string> {
    static std::string From(lua_State* L, int position) { return ReadText(L, position); }
};
template <>
struct Read<bool> {
    static bool From(lua_State* L, int position) { return ReadFlag(L, position); }
};
template <>
struct Read<int> {
    static int From(lua_State* L, int position) { return ReadInteger(L, position); }
};
template <>
struct Read<std::vector<std::string>> {
    static std::vector<std::string> From(lua_State* L, int position) { return ReadTextList(L, position); }
};

template <class Member>
struct MemberOf;

template <class Client, class Result, class... Arguments>
struct MemberOf<Result (Client::*)(Arguments...)> {
    using ResultType = Result;
    using ArgumentTuple = std::tuple<std::decay_t<Arguments>...>;

    // Braced initialisation reads the arguments in order, from position 2 on.
    template <std::size_t... I>
    static ArgumentTuple ReadAll(lua_State* L, std::index_sequence<I...>)
    {
        return ArgumentTuple{Read<std::decay_t<Arguments>>::From(L, 2 + static_cast<int>(I))...};
    }
    static ArgumentTuple ReadAll(lua_State* L) { return ReadAll(L, std::index_sequence_for<Arguments...>()); }
};

} // namespace detail

// Pushes the reply or the error table: true with one value on top, or false
// with the Lua error message there (see PushProtected).
template <class Reply>
bool PushJsonResult(lua_State* L, const JsonResult<Reply>& result)
{
    return detail::Push(L, result);
}

template <class Binding, class Client>
class CServiceBinding : public LuaGate::RawObjectWithProperties<Binding, false> {
    using Bridge = LuaGate::RawObjectWithProperties<Binding, false>;

public:
    using RegType = typename Bridge::RegType;
    static inline const RegType getters[] = {{nullptr, nullptr}};
    static inline const RegType setters[] = {{nullptr, nullptr}};

    // Reads the constructor's texts from position 1 on and makes sure the
    // client exists.
    explicit CServiceBinding(lua_State* L)
    {
        if constexpr (Binding::s_constructorArguments == 2) {
            const std::string clusterID = ReadText(L, 1);
            const std::string origin = ReadText(L, 2);
            InitializeClient(clusterID, origin);
        } else if constexpr (Binding::s_constructorArguments == 1) {
            InitializeClient(ReadText(L, 1));
        } else {
            // A binding without a client object sets up its library in its own
            // InitializeClient(); any arguments are ignored.
            static_assert(Binding::s_constructorArguments == 0, "a binding takes [clusterID [, origin]]");
            Binding::InitializeClient();
        }
    }

    // The entry function's work: the module table with the class, the load
    // count and the sentinel whose "__gc" counts the load down.
    static int OpenModule(lua_State* L)
    {
        LuaGate::InitializeBridge(L, Binding::s_moduleName, nullptr);
        Bridge::Register(L, true);
        ++s_initializationCount;
        lua_newuserdata(L, 0);
        lua_newtable(L);
        lua_pushcfunction(L, ModuleCleanup);
        lua_setfield(L, -2, "__gc");
        lua_setmetatable(L, -2);
        lua_setfield(L, -2, "__dummy_userdata");
        return 1;
    }

    // Creates the client (and the logger) at the first call; later calls
    // return at once and ignore their texts. A construction that throws
    // leaves no client, so the next one tries again, with the logger already made.
    template <class... Texts>
    static void InitializeClient(const Texts&... texts)
    {
        std::lock_guard<std::recursive_mutex> lock(s_clientMutex);
        if (s_client)
            return;
        constexpr bool logged = Binding::s_initializedLine != nullptr;
        if constexpr (logged) {
            if (!s_clientLogger)
                s_clientLogger = new NLibQuillet2Cpp::CLogger(Binding::className);
        }
        auto client = std::make_shared<Client>(texts...);
        if constexpr (logged)
            client->SetLogger(*s_clientLogger);
        s_client = client;
        if constexpr (logged)
            s_clientLogger->Info(Binding::s_initializedLine, texts.c_str()...);
    }

    static std::shared_ptr<Client> GetClient()
    {
        std::lock_guard<std::recursive_mutex> lock(s_clientMutex);
        return s_client;
    }

    // The client and logger stay to the end of the process.
    static void CleanupClient() {}

    // The method shapes; a binding lists them in `methods`, e.g.
    //   {"StartProcess", &CDialforth::JsonMethod<&Client::StartProcess>}.

    // One JSON text at position 2 as the request; one Lua value back: the
    // reply, or {result = "CLIENT_ERROR", reason = text} when the client
    // throws. The parse stands before the guard.
    template <auto Member>
    int JsonMethod(lua_State* L)
    {
        if (detail::Push(L, CallJson<Member>(L)))
            return 1;
        return lua_error(L);
    }

    // As JsonMethod, but the parse stands inside the guard with the call, so
    // a text that is not JSON also gives the error table, which reads
    // {result = "FAIL", reason = text}. A missing or non-text argument still
    // raises Lua's argument error.
    template <auto Member>
    int JsonMethodWithFail(lua_State* L)
    {
        if (detail::Push(L, CallJsonWithFail<Member>(L)))
            return 1;
        return lua_error(L);
    }

    // As JsonMethodWithFail, but the request is the Lua table at position 2,
    // converted with LuaTable2JSON before any C++ object of the method
    // exists: a table that holds itself or a failing metamethod stays a Lua
    // error. A client exception gives the FAIL table.
    template <auto Member>
    int TableJsonMethodWithFail(lua_State* L)
    {
        LuaGate::checktype(L, 2, LUA_TTABLE);
        if (detail::Push(L, CallWithFail<Member>(LuaTable2JSON(L, 2))))
            return 1;
        return lua_error(L);
    }

    // As JsonMethod for a member without a request; arguments are ignored.
    template <auto Member>
    int JsonMethodWithoutRequest(lua_State* L)
    {
        if (detail::Push(L, CallJsonWithoutRequest<Member>()))
            return 1;
        return lua_error(L);
    }

    // A Lua array at position 2 handed to the member as a JSON array (an
    // empty table is the empty array). No results; nothing guarded.
    template <void (Client::*Member)(const JSONObject::JSONArray&)>
    int TableMethod(lua_State* L)
    {
        LuaGate::checktype(L, 2, LUA_TTABLE);
        CallWithArray<Member>(LuaTable2JSON(L, 2)); // converted before any C++ object of ours exists
        return 0;
    }

    // Arguments read by their C++ types from position 2 on (text, flag,
    // 32-bit integer, list of texts), the result pushed as its Lua value (none
    // for void, or when Results is false); a client exception becomes a Lua error.
    template <auto Member, bool Results = true>
    int TypedMethod(lua_State* L)
    {
        using Result = typename detail::MemberOf<decltype(Member)>::ResultType;
        if constexpr (std::is_void_v<Result> || !Results) {
            Invoke<Member>(detail::MemberOf<decltype(Member)>::ReadAll(L));
            return 0;
        } else {
            if (detail::Push(L, Invoke<Member>(detail::MemberOf<decltype(Member)>::ReadAll(L))))
                return 1;
            return lua_error(L);
        }
    }

    // As TypedMethod, but a client exception is dropped without a word and
    // the result is the default value of its type (null, "", an empty array).
    template <auto Member>
    int QuietTypedMethod(lua_State* L)
    {
        if (detail::Push(L, InvokeQuietly<Member>(detail::MemberOf<decltype(Member)>::ReadAll(L))))
            return 1;
        return lua_error(L);
    }

    // As TypedMethod, but a client exception gives two results, false and
    // its text; a member without result gives true on success.
    template <auto Member>
    int TypedMethodOrFalse(lua_State* L)
    {
        const int results = detail::PushOutcome(L, TryInvoke<Member>(detail::MemberOf<decltype(Member)>::ReadAll(L)));
        return results >= 0 ? results : lua_error(L);
    }

protected:
    // The member called with the arguments, its failure kept as text (for
    // methods that read their arguments themselves; see TypedMethodOrFalse).
    template <auto Member, class Tuple>
    static auto TryInvoke(Tuple&& arguments)
    {
        using Result = typename detail::MemberOf<decltype(Member)>::ResultType;
        detail::Outcome<std::conditional_t<std::is_void_v<Result>, bool, Result>> outcome;
        try {
            if constexpr (std::is_void_v<Result>) {
                Invoke<Member>(arguments);
                outcome.value = true;
            } else {
                outcome.value = Invoke<Member>(arguments);
            }
        } catch (const std::exception& error) {
            outcome.failed = true;
            outcome.reason = error.what();
        }
        return outcome;
    }

    static inline std::shared_ptr<Client> s_client;
    static inline std::recursive_mutex s_clientMutex;
    static inline NLibQuillet2Cpp::CLogger* s_clientLogger = nullptr;
    static inline std::atomic<int32_t> s_initializationCount{0};

private:
    static int ModuleCleanup(lua_State*)
    {
        if (--s_initializationCount == 0)
            Binding::CleanupClient();
        return 0;
    }

    template <auto Member>
    using JsonResultOf = JsonResult<typename detail::MemberOf<decltype(Member)>::ResultType>;

    // The reply that `call` gets from the client, or the error table that
    // `makeError` makes of the text of what it threw.
    template <auto Member, class Call>
    static JsonResultOf<Member> CallCaught(const Call& call, JSONObject (*makeError)(const char*))
    {
        JsonResultOf<Member> result;
        try {
            result.reply = call();
        } catch (const std::exception& error) {
            result.failed = true;
            result.error = makeError(error.what());
        }
        return result;
    }

    template <auto Member>
    static JsonResultOf<Member> CallJson(lua_State* L)
    {
        JSONObject request = ParseRequest(L, 2);
        return CallCaught<Member>([&request] { return Invoke<Member>(std::tie(request)); }, MakeExceptionResult);
    }

    template <auto Member>
    static JsonResultOf<Member> CallJsonWithFail(lua_State* L)
    {
        size_t length = 0;
        const char* text = LuaGate::checklstring(L, 2, &length);
        return CallCaught<Member>(
            [text, length] {
                const JSONObject request = JSONObject::StaticParse(text, length);
                return Invoke<Member>(std::tie(request));
            },
            MakeError);
    }

    template <auto Member>
    static JsonResultOf<Member> CallWithFail(const JSONObject& request)
    {
        return CallCaught<Member>([&request] { return Invoke<Member>(std::tie(request)); }, MakeError);
    }

    template <auto Member>
    static JsonResultOf<Member> CallJsonWithoutRequest()
    {
        return CallCaught<Member>([] { return Invoke<Member>(std::tuple<>()); }, MakeExceptionResult);
    }

    template <void (Client::*Member)(const JSONObject::JSONArray&)>
    static void CallWithArray(const JSONObject& value)
    {
        std::shared_ptr<Client> client = GetClient();
        if (value.GetType() == JSONObject::JST_OBJ && value.Size() == 0)
            ((*client).*Member)(JSONObject::JSONArray());
        else
            ((*client).*Member)(value.toArray());
    }

    template <auto Member, class Tuple>
    static auto Invoke(Tuple&& arguments)
    {
        std::shared_ptr<Client> client = GetClient();
        return std::apply([&client](auto&... values) { return ((*client).*Member)(values...); }, arguments);
    }

    template <auto Member, class Tuple>
    static auto InvokeQuietly(Tuple&& arguments)
    {
        typename detail::MemberOf<decltype(Member)>::ResultType result{};
        try {
            result = Invoke<Member>(arguments);
        } catch (const std::exception&) {
        }
        return result;
    }
};

} // namespace NServiceBinding
