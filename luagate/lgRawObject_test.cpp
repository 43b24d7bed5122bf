// The plain object kinds and what BaseObject gives every kind: module tables,
// construction, methods, properties, errors, push/check/test/call, "__gc" and tracking.

#include "lgTestState.h"

#include <stdexcept>

namespace {

// Methods and properties; counts live objects so that deletions can be seen.
class CGadget : public LuaGate::RawObjectWithProperties<CGadget> {
public:
    static const char className[];
    static const RegType methods[];
    static const RegType getters[];
    static const RegType setters[];
    // Goes up as the last step of the constructor and down in the destructor. It is static and so
    // outlives a test, which is why SetUp sets it back to 0.
    static inline int s_alive = 0;

    // A missing or nil first argument gives 0; a value that is no number throws from optinteger
    // before the body runs.
    explicit CGadget(lua_State* L) : m_value(LuaGate::optinteger(L, 1, 0))
    {
        // The throw comes before the count goes up. C++ runs no destructor for an object whose
        // constructor threw, so counting first would leave s_alive one too high.
        if (m_value < 0)
            throw std::runtime_error("negative start");
        ++s_alive;
    }
    ~CGadget() { --s_alive; }

    // The text the metatable carries as "__name"; argument errors use the short className instead.
    static const char* get_full_class_name_T() { return "testmod.Gadget"; }

    int Add(lua_State* L)
    {
        // The object is at index 1, so the first real argument is at 2. A bad argument throws
        // before m_value changes.
        m_value += LuaGate::checkinteger(L, 2);
        lua_pushinteger(L, m_value);
        return 1;
    }
    // A plain std::runtime_error, not a Type_error: its text reaches Lua with no "chunk:1:" in
    // front.
    int Fail(lua_State*) { throw std::runtime_error("gadget failed"); }
    int Arguments(lua_State* L)
    {
        // The height includes the object, so Gadget():Arguments(1, 2) gives 3.
        lua_pushinteger(L, lua_gettop(L));
        return 1;
    }
    int GetValue(lua_State* L)
    {
        lua_pushinteger(L, m_value);
        return 1;
    }
    int SetValue(lua_State* L)
    {
        // thunk_newindex leaves object, key and value on the stack, hence index 3.
        m_value = LuaGate::checkinteger(L, 3);
        return 0;
    }
    // Two results: the stack height the getter saw, and a marker.
    int GetPair(lua_State* L)
    {
        lua_pushinteger(L, lua_gettop(L));
        lua_pushliteral(L, "second");
        return 2;
    }

    lua_Integer m_value;
};
const char CGadget::className[] = "Gadget";
const CGadget::RegType CGadget::methods[] = {
    {"Add", &CGadget::Add}, {"Fail", &CGadget::Fail}, {"Arguments", &CGadget::Arguments}, {nullptr, nullptr}};
// "pair" has a getter but no setter, so it can be read while assigning to it is an error.
const CGadget::RegType CGadget::getters[] = {{"value", &CGadget::GetValue}, {"pair", &CGadget::GetPair}, {nullptr, nullptr}};
const CGadget::RegType CGadget::setters[] = {{"value", &CGadget::SetValue}, {nullptr, nullptr}};

// Methods only, with its own "__gc".
class CPlain : public LuaGate::RawObject<CPlain> {
public:
    static const char className[];
    static const RegType methods[];
    // Counts runs of the finalizer, not deletions: it also goes up for a userdata whose native
    // object lives on.
    static inline int s_collected = 0;

    // Reads the top of the stack, so native code can push the tag just before Construct. The
    // height is tested first because index -1 names no value on an empty stack.
    explicit CPlain(lua_State* L) : m_tag(lua_gettop(L) > 0 ? LuaGate::checkstring(L, -1) : "none") {}

    // Hides the base's function of the same name. It must still pass the call on, since the base's
    // version deletes collectable objects.
    static int gc_T(lua_State* L)
    {
        ++s_collected;
        return BaseObject::gc_T(L);
    }

    int Tag(lua_State* L)
    {
        lua_pushstring(L, m_tag.c_str());
        return 1;
    }
    int Self(lua_State* L) { return GetSelf(L); }

    std::string m_tag;
};
const char CPlain::className[] = "Plain";
const CPlain::RegType CPlain::methods[] = {{"Tag", &CPlain::Tag}, {"Self", &CPlain::Self}, {nullptr, nullptr}};

// Registered as not creatable from Lua.
class CLocked : public LuaGate::RawObject<CLocked> {
public:
    static const char className[];
    static const RegType methods[];
    explicit CLocked(lua_State*) {}
};
const char CLocked::className[] = "Locked";
// Only the closing null row: the class has no methods.
const CLocked::RegType CLocked::methods[] = {{nullptr, nullptr}};

// Registers the three classes in "testmod" and makes them globals, so that the chunks can name
// them directly. Each test starts with an empty stack and counters at 0.
class RawObjectTest : public LuaStateTest {
protected:
    void SetUp() override
    {
        // Must come first: it creates L and leaves the module table on top of the stack, where
        // Register expects it.
        LuaStateTest::SetUp();
        const int top = lua_gettop(L);
        CGadget::Register(L, true);
        CPlain::Register(L);
        CLocked::Register(L, false);
        EXPECT_EQ(top, lua_gettop(L));
        // Drops the module table so that tests can count stack indexes from 1; the chunk below
        // still reaches it through the global "testmod".
        lua_settop(L, 0);
        Eval("Gadget, Plain, Locked = testmod.Gadget, testmod.Plain, testmod.Locked");
        CGadget::s_alive = 0;
        // Closing the previous test's state runs finalizers too, which may have raised this count
        // after that test ended.
        CPlain::s_collected = 0;
    }

    // The text Lua's "%p" gives for a native pointer.
    std::string PointerText(const void* p)
    {
        // Copied into a std::string before the pop, after which Lua may free its own text.
        std::string text = lua_pushfstring(L, "%p", p);
        lua_pop(L, 1);
        return text;
    }
};

TEST(InitializeBridge, OpensModuleTableLikeLuaRegister)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    static const luaL_Reg functions[] = {{"answer", [](lua_State* L) { lua_pushinteger(L, 42); return 1; }},
                                         {nullptr, nullptr}};
    LuaGate::InitializeBridge(L, "mod", nullptr);
    ASSERT_EQ(1, lua_gettop(L));
    ASSERT_TRUE(lua_istable(L, 1));
    // The second call finds the table made by the first and adds the functions to it, so both
    // stack slots hold the same table.
    LuaGate::InitializeBridge(L, "mod", functions);
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    lua_getglobal(L, "mod");
    EXPECT_TRUE(lua_rawequal(L, 1, -1));
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_getfield(L, -1, "mod");
    EXPECT_TRUE(lua_rawequal(L, 1, -1));
    lua_settop(L, 1);
    lua_getfield(L, 1, "answer");
    lua_call(L, 0, 1);
    EXPECT_EQ(42, lua_tointeger(L, -1));
    lua_pop(L, 1);

    // ExposeAsGlobal copies every entry into the globals and leaves the table.
    LuaGate::ExposeAsGlobal(L);
    EXPECT_EQ(1, lua_gettop(L));
    lua_getglobal(L, "answer");
    EXPECT_TRUE(lua_isfunction(L, -1));
    // Not a table: a Lua error, not a C++ exception through Lua's frames.
    lua_pushcfunction(L, [](lua_State* L) {
        lua_pushinteger(L, 5);
        LuaGate::ExposeAsGlobal(L);
        return 0;
    });
    ASSERT_NE(0, lua_pcall(L, 0, 0, 0));
    // The index is shown as it was passed, -1. The function is called straight from C, so it has
    // no name ("?") and no Lua line goes in front.
    EXPECT_STREQ("bad argument #-1 to '?' (table expected, got number)", lua_tostring(L, -1));
    lua_close(L);
}

TEST(InitializeBridge, NameTakenByANonTableIsLuasError)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    // A number already sits under the global name the module wants.
    lua_pushinteger(L, 1);
    lua_setglobal(L, "taken");
    lua_pushcfunction(L, [](lua_State* L) {
        LuaGate::InitializeBridge(L, "taken", nullptr);
        return 0;
    });
    ASSERT_NE(0, lua_pcall(L, 0, 0, 0));
    EXPECT_STREQ("name conflict for module 'taken'", lua_tostring(L, -1));
    lua_close(L);
}

TEST_F(RawObjectTest, ClassLayoutInModuleAndMetatable)
{
    // getmetatable gives scripts the class table, so debug.getmetatable is needed to reach the
    // real metatable with "__name".
    EXPECT_EQ("true,true,testmod.Gadget,true",
              Eval("local g = Gadget(); return getmetatable(g) == Gadget, Gadget.new == getmetatable(Gadget).__call,"
                   " debug.getmetatable(g).__name, type(Gadget.Add) == 'function'"));
    // Registration runs as a Lua call: without the module table on top it raises Lua's error.
    lua_pushcfunction(L, [](lua_State* L) {
        // The nil stands where the module table should be and reaches RegisterLua as argument 1,
        // where checktype refuses it.
        lua_pushnil(L);
        CGadget::Register(L, true);
        return 0;
    });
    ASSERT_NE(0, lua_pcall(L, 0, 0, 0));
    EXPECT_STREQ("bad argument #1 to '?' (table expected, got nil)", lua_tostring(L, -1));
}

TEST_F(RawObjectTest, ConstructionForms)
{
    // Calling the class and ":new" pass the arguments; ".new" drops its first one.
    EXPECT_EQ("5,6,0,0,0", Eval("return Gadget(5).value, Gadget:new(6).value, Gadget.new(7).value, Gadget.new().value,"
                                " Gadget().value"));
    EXPECT_EQ("3", Eval("return Gadget():Arguments(1, 2)"));
}

TEST_F(RawObjectTest, MethodsAndProperties)
{
    // 10 + 3 gives 13, kept in r before the setter stores 20; both spellings of the read then
    // reach the same getter.
    EXPECT_EQ("13,20,20", Eval("local g = Gadget(10); local r = g:Add(3); g.value = 20; return r, g.value, g['value']"));
    // A getter sees only its object, and its results are exactly what it pushed.
    EXPECT_EQ("1,second", Eval("local g = Gadget(); return debug.getmetatable(g).__index(g, 'pair')"));
    // Lua keeps just the first result of "__index" in an indexing expression, so the marker is
    // lost here, unlike in the direct call above.
    EXPECT_EQ("1", Eval("return Gadget().pair"));
}

TEST_F(RawObjectTest, IndexErrors)
{
    EXPECT_EQ("error: chunk:1: __index: the value 'missing' does not exist", Eval("return Gadget().missing"));
    EXPECT_EQ("error: chunk:1: __index: the value '7' does not exist", Eval("return Gadget()[7]"));
    EXPECT_EQ("error: chunk:1: __newindex: el valor 'missing' no existe", Eval("Gadget().missing = 1"));
    EXPECT_EQ("error: chunk:1: __newindex: el valor 'pair' no existe", Eval("Gadget().pair = 1"));
    // A key that is no text is shown as tostring shows it.
    EXPECT_EQ("true", Eval("local t = {}; local ok, e = pcall(function() return Gadget()[t] end);"
                           " return e == 'chunk:1: __index: the value \\'' .. tostring(t) .. '\\' does not exist'"));
    EXPECT_EQ("error: chunk:1: __newindex: el valor 'true' no existe", Eval("Gadget()[true] = 1"));
    // RawObject: missing names read as nil and nothing can be assigned.
    EXPECT_EQ("nil", Eval("return Plain().missing"));
    // RawObject sets no "__newindex", so this is Lua's own error; only the fixed part of its text
    // is compared.
    EXPECT_NE(std::string::npos, Eval("local p = Plain(); p.x = 1").find("attempt to index"));
}

TEST_F(RawObjectTest, ForbiddenConstructor)
{
    EXPECT_EQ("error: chunk:1: Constructing objects of type 'Locked' is not allowed from the Lua side", Eval("return Locked()"));
    EXPECT_EQ("error: chunk:2: Constructing objects of type 'Locked' is not allowed from the Lua side",
              Eval("\nreturn Locked.new()"));
}

TEST_F(RawObjectTest, ExceptionsBecomeLuaErrors)
{
    EXPECT_EQ("error: negative start", Eval("return Gadget(-1)"));
    EXPECT_EQ(0, CGadget::s_alive) << "the failed constructor's object must not survive";
    EXPECT_EQ("error: gadget failed", Eval("return Gadget():Fail()"));
    // With ":" Lua reports a method call, so argerror leaves the object out of the count: stack
    // index 2 is shown as #1.
    EXPECT_EQ("error: chunk:1: bad argument #1 to 'Add' (number expected, got string)", Eval("return Gadget():Add('x')"));
    // The same index called with "." is no method call and stays #2.
    EXPECT_EQ("error: chunk:1: bad argument #2 to 'Add' (number expected, got no value)", Eval("return Gadget.Add(Gadget())"));
}

TEST_F(RawObjectTest, WrongObjectType)
{
    EXPECT_EQ("error: chunk:1: bad argument #1 to 'Add' (Gadget expected, got userdata)", Eval("return Gadget.Add(Plain(), 1)"));
    // In a method call index 1 counts down to 0, which argerror words as a bad self.
    EXPECT_EQ("error: chunk:1: calling 'Add' on bad self (Gadget expected, got table)",
              Eval("local t = {Add = Gadget.Add}; return t:Add(1)"));
    EXPECT_EQ("error: chunk:1: bad argument #1 to 'Tag' (Plain expected, got number)", Eval("return Plain.Tag(3)"));
}

TEST_F(RawObjectTest, PushGivesOneUserdataPerPointer)
{
    CGadget* gadget = new CGadget(L);
    EXPECT_EQ(1, CGadget::push(L, gadget, false));
    // push returns the stack index of the value. The pointer already has a userdata, so that one
    // is pushed again and its "not collectable" flag stays, whatever this call asks for.
    EXPECT_EQ(2, CGadget::push(L, gadget, true));
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    // A null pointer pushes nil and returns 0, though the nil does take slot 3.
    EXPECT_EQ(0, CGadget::push(L, nullptr, true));
    EXPECT_TRUE(lua_isnil(L, 3));

    // tostring shows the class and the native pointer.
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    EXPECT_EQ("Gadget (" + PointerText(gadget) + ")", lua_tostring(L, -1));

    // The first push said "not collectable": collecting it leaves the object.
    lua_settop(L, 0);
    Collect();
    EXPECT_EQ(1, CGadget::s_alive);

    // After collection the pointer gets a new userdata, here with the flag set.
    CGadget::push(L, gadget, true);
    lua_settop(L, 0);
    Collect();
    // The collection deleted the object, so the test must not delete it or use the pointer again.
    EXPECT_EQ(0, CGadget::s_alive);
}

TEST_F(RawObjectTest, PushOfUnregisteredClassFails)
{
    // A bare state in which CPlain was never registered.
    lua_State* other = luaL_newstate();
    CPlain plain(other);
    try {
        CPlain::push(other, &plain, false);
        // Without this line the test would pass if push did not throw.
        ADD_FAILURE() << "push returned";
    } catch (const LuaGate::Type_error& e) {
        EXPECT_STREQ("Plain missing metatable", e.what());
    }
    EXPECT_EQ(0, lua_gettop(other));
    lua_close(other);
}

TEST_F(RawObjectTest, CheckAndTest)
{
    Eval("g, p = Gadget(3), Plain()");
    lua_getglobal(L, "g");
    lua_getglobal(L, "p");
    lua_pushinteger(L, 1);
    EXPECT_EQ(3, CGadget::check(L, 1)->m_value);
    // With three values on the stack, -3 and 1 are the same slot.
    EXPECT_EQ(3, CGadget::check(L, -3)->m_value);
    EXPECT_TRUE(CGadget::test(L, 1));
    EXPECT_FALSE(CGadget::test(L, 2));
    EXPECT_FALSE(CGadget::test(L, 3));
    // Index 4 is above the top: test answers false there too, with no error.
    EXPECT_FALSE(CGadget::test(L, 4));
    EXPECT_EQ(3, lua_gettop(L));
    EXPECT_THROW(CGadget::check(L, 2), LuaGate::Type_error);
    EXPECT_EQ(3, lua_gettop(L));
}

TEST_F(RawObjectTest, CallByName)
{
    Eval("g, p = Gadget(1), Plain()");
    lua_getglobal(L, "g");
    lua_pushinteger(L, 4);
    // The object lies below its one argument, and one result is asked for: 1 + 4 gives 5.
    EXPECT_EQ(1, CGadget::call(L, "Add", 1, 1));
    EXPECT_EQ(5, lua_tointeger(L, -1));
    lua_settop(L, 0);

    lua_pushliteral(L, "below");
    lua_getglobal(L, "p");
    lua_pushinteger(L, 1);
    // A missing name reads as nil on a RawObject, which call reports as -1. "below" must survive
    // while the object and its argument are removed.
    EXPECT_EQ(-1, CPlain::call(L, "Missing", 1, 0));
    EXPECT_EQ(1, lua_gettop(L)) << "the object and its arguments go";

    lua_getglobal(L, "p");
    EXPECT_THROW(CGadget::call(L, "Add", 0, 0), LuaGate::Type_error);
    lua_settop(L, 0);

    // RawObjectWithProperties raises its "__index" error for a missing name.
    lua_pushcfunction(L, [](lua_State* L) {
        // Runs under lua_pcall because the "__index" error is a Lua error, and one raised outside
        // a protected call ends the process.
        lua_getglobal(L, "g");
        return CGadget::call(L, "Missing", 0, 0);
    });
    ASSERT_NE(0, lua_pcall(L, 0, 0, 0));
    EXPECT_STREQ("__index: the value 'Missing' does not exist", lua_tostring(L, -1));
}

TEST_F(RawObjectTest, ConstructFromNativeCode)
{
    lua_pushliteral(L, "native");
    // The pushed text is the constructor's argument. The new userdata is left on top, and false
    // keeps the object with the native caller.
    CPlain* plain = CPlain::Construct(L, false);
    EXPECT_EQ("native", plain->m_tag);
    EXPECT_EQ(plain, CPlain::check(L, -1));
    // Gives the same userdata again; asking for true does not hand the object over, so the delete
    // below stays right.
    CPlain::push(L, plain, true);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    Collect();
    EXPECT_EQ(1, CPlain::s_collected) << "the class's own __gc runs";
    delete plain; // not collectable: still ours

    lua_pushinteger(L, -4);
    // Called from native code, the constructor's exception arrives as it was thrown, not as a Lua
    // error.
    EXPECT_THROW(CGadget::Construct(L, true), std::runtime_error);
    EXPECT_EQ(0, CGadget::s_alive);
}

TEST_F(RawObjectTest, CollectableObjectsAreDeletedOnce)
{
    // Only the chunk's locals hold the two objects, so they are unreachable once it returns.
    Eval("local a, b = Gadget(), Gadget()");
    EXPECT_EQ(2, CGadget::s_alive);
    Collect();
    EXPECT_EQ(0, CGadget::s_alive);
}

// Scripts can call "__gc" themselves: the object is deleted once, its userdata is
// dead from then on, and other values are ignored.
TEST_F(RawObjectTest, HandCalledGcLeavesADeadObject)
{
    EXPECT_EQ("", Eval("g = Gadget(1); gc = debug.getmetatable(g).__gc; gc(g)"));
    EXPECT_EQ(0, CGadget::s_alive);
    EXPECT_EQ("error: chunk:1: bad argument #1 to 'Add' (Gadget expected, got userdata)", Eval("return Gadget.Add(g, 1)"));
    // Here the lookup of "Add" fails first: thunk_index checks the object before any method is
    // found, and that function has no name to show.
    EXPECT_EQ("error: chunk:1: bad argument #1 to '?' (Gadget expected, got userdata)", Eval("return g:Add(1)"));
    EXPECT_EQ("", Eval("gc(g); gc(Plain()); gc(io.stdout); gc(7); gc()"));
    // Dropping g lets the collector run "__gc" on the dead userdata once more; h is the one live
    // object that must remain counted.
    Eval("g = nil; h = Gadget(2)");
    Collect();
    EXPECT_EQ(1, CGadget::s_alive) << "nothing deleted twice";
    EXPECT_EQ("3", Eval("return h:Add(1)"));
}

TEST_F(RawObjectTest, TrackingAndGetSelf)
{
    EXPECT_EQ("error: chunk:1: class Plain is not being tracked", Eval("return Plain():Self()"));
    // Made before tracking starts, so it has no entry even after EnableTracking.
    Eval("early = Plain()");
    CPlain::EnableTracking(L);
    EXPECT_EQ("true", Eval("local p = Plain(); return p:Self() == p"));
    EXPECT_EQ("error: chunk:1: '" + PointerText(nullptr) + "' has no bound userdata or table", Eval("return early:Self()"));

    // An entry vanishes with its userdata.
    lua_pushliteral(L, "kept");
    // Not collectable, so the object outlives its userdata and GetSelf can still be called on it.
    CPlain* plain = CPlain::Construct(L, false);
    lua_settop(L, 0);
    Collect();
    try {
        plain->GetSelf(L);
        ADD_FAILURE() << "GetSelf returned";
    } catch (const LuaGate::Type_error& e) {
        EXPECT_EQ("'" + PointerText(plain) + "' has no bound userdata or table", e.what());
    }
    delete plain;
}

// The host runs several Lua states; each finds its own tracked objects.
TEST_F(RawObjectTest, TrackingIsKeptPerLuaState)
{
    // Called for L alone, yet GetSelf works in the other state below: switching tracking on holds
    // for the class, while the entries belong to each state.
    CPlain::EnableTracking(L);
    lua_State* other = luaL_newstate();
    luaL_openlibs(other);
    LuaGate::InitializeBridge(other, "testmod", nullptr);
    CPlain::Register(other);
    lua_settop(other, 0);

    lua_pushliteral(other, "other");
    CPlain* inOther = CPlain::Construct(other, true);
    // The global keeps the userdata alive, and with it the tracking entry.
    lua_setglobal(other, "p");
    EXPECT_EQ("true", Eval("local p = Plain('here'); return p:Self() == p"));
    inOther->GetSelf(other);
    lua_getglobal(other, "p");
    EXPECT_TRUE(lua_rawequal(other, -1, -2));
    // Closing the state collects p, which deletes inOther because it was constructed as
    // collectable.
    lua_close(other);
}

} // namespace
