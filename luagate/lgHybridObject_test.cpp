// The hybrid kinds: per-object fields, constructor field tables, parent classes,
// "dispose", and the ownership of one native object behind several userdata.

#include "lgTestState.h"

#include <stdexcept>

namespace {

// Disposable, creatable, with its own "__gc"; counts deletions and "__gc" runs.
class CNote : public LuaGate::HybridObject<CNote, true> {
public:
    static const char className[];
    static const RegType methods[];
    static inline int s_deleted = 0;
    // Also counts runs that delete nothing, such as a "__gc" call on a userdata that does not own
    // its object.
    static inline int s_gcRuns = 0;

    explicit CNote(lua_State*) {}
    ~CNote() { ++s_deleted; }

    // Hides the bridge's gc_T, so that the tests can see whether "dispose" goes through the
    // class's own function. The deletion itself stays in HybridObject::gc_T, which must still be
    // called or the object would leak.
    static int gc_T(lua_State* L)
    {
        ++s_gcRuns;
        return HybridObject::gc_T(L);
    }

    int Text(lua_State* L)
    {
        lua_pushliteral(L, "note");
        return 1;
    }
    int Self(lua_State* L) { return GetSelf(L); }
};
const char CNote::className[] = "Note";
const CNote::RegType CNote::methods[] = {{"Text", &CNote::Text}, {"Self", &CNote::Self}, {nullptr, nullptr}};

// Not disposable.
class CFixedNote : public LuaGate::HybridObject<CFixedNote> {
public:
    static const char className[];
    static const RegType methods[];
    explicit CFixedNote(lua_State*) {}
};
const char CFixedNote::className[] = "FixedNote";
// A class without methods still needs the closing null row.
const CFixedNote::RegType CFixedNote::methods[] = {{nullptr, nullptr}};

// Disposable but registered as not creatable.
class CSealedNote : public LuaGate::HybridObject<CSealedNote, true> {
public:
    static const char className[];
    static const RegType methods[];
    // RegisterLua adds "dispose" only when Disposable and creatable both hold, so this class gets
    // none although its template argument asks for it.
    explicit CSealedNote(lua_State*) {}
};
const char CSealedNote::className[] = "SealedNote";
const CSealedNote::RegType CSealedNote::methods[] = {{nullptr, nullptr}};

// Properties and free fields.
class CWidget : public LuaGate::HybridObjectWithProperties<CWidget> {
public:
    static const char className[];
    static const RegType methods[];
    static const RegType getters[];
    static const RegType setters[];
    static inline int s_deleted = 0;

    explicit CWidget(lua_State*) : m_constructed(true) {}
    ~CWidget() { ++s_deleted; }

    // thunk_index cuts the stack down to the object before it calls a getter, and hands the
    // returned count to Lua as the number of results.
    int GetSize(lua_State* L)
    {
        lua_pushinteger(L, 3);
        return 1;
    }
    int GetLabel(lua_State* L)
    {
        lua_pushstring(L, m_label.c_str());
        return 1;
    }
    int SetLabel(lua_State* L)
    {
        // Makes a wrong order visible: if a field table were assigned before the constructor had
        // run, this throw would reach Lua as an error through CallGuarded in thunk_newindex.
        if (!m_constructed)
            throw std::logic_error("setter before constructor");
        // A setter runs on the untrimmed "__newindex" stack: object at 1, key at 2, new value at
        // 3. Its return value is ignored.
        m_label = LuaGate::checkstring(L, 3);
        return 0;
    }
    int Describe(lua_State* L)
    {
        lua_pushfstring(L, "widget %s", m_label.c_str());
        return 1;
    }

    bool m_constructed = false;
    std::string m_label;
};
const char CWidget::className[] = "Widget";
const CWidget::RegType CWidget::methods[] = {{"Describe", &CWidget::Describe}, {nullptr, nullptr}};
const CWidget::RegType CWidget::getters[] = {{"size", &CWidget::GetSize}, {"label", &CWidget::GetLabel}, {nullptr, nullptr}};
// "size" has a getter row but no setter row, which is what makes it read-only; "label" appears in
// both lists.
const CWidget::RegType CWidget::setters[] = {{"label", &CWidget::SetLabel}, {nullptr, nullptr}};

// A parent class and two children: Dog names its C++ parent, Cat does not.
class CAnimal : public LuaGate::HybridObject<CAnimal, true> {
public:
    static const char className[];
    static const RegType methods[];
    explicit CAnimal(lua_State*, const char* sound = "...") : m_sound(sound) {}
    virtual ~CAnimal() = default;

    int Sound(lua_State* L)
    {
        lua_pushstring(L, m_sound.c_str());
        return 1;
    }

    std::string m_sound;
};
// UpcastTo compares the address of this array, not its text, so it serves as the identity of the
// class during a parent check.
const char CAnimal::className[] = "Animal";
const CAnimal::RegType CAnimal::methods[] = {{"Sound", &CAnimal::Sound}, {nullptr, nullptr}};

class CDogPart {
public:
    virtual ~CDogPart() = default;
    int m_padding = 7; // puts CAnimal at a non-zero offset inside CDog
};

// Inherits two bridges, HybridObject<CAnimal, true> through CAnimal and its own
// HybridObject<CDog>, so a bridge name used on CDog is ambiguous unless a using-declaration picks
// one. This is also why ForgetOwner casts to its own HybridObject before it reads m_selfReference.
class CDog : public CDogPart, public CAnimal, public LuaGate::HybridObject<CDog> {
    using Bridge = LuaGate::HybridObject<CDog>;

public:
    using Bridge::Register;
    using Bridge::RegType;
    // Selects the LuaParentOf specialization, which converts CDog* to CAnimal* as a C++ base
    // conversion and so applies the offset. A plain reinterpretation of the stored pointer would
    // make Sound read the wrong memory.
    typedef CAnimal LuaParent;
    static const char className[];
    static const RegType methods[];
    static inline int s_deleted = 0;
    explicit CDog(lua_State* L) : CAnimal(L, "woof") {}
    ~CDog() override { ++s_deleted; }

    int Fetch(lua_State* L)
    {
        lua_pushliteral(L, "fetched");
        return 1;
    }
};
const char CDog::className[] = "Dog";
const CDog::RegType CDog::methods[] = {{"Fetch", &CDog::Fetch}, {nullptr, nullptr}};

// Registered under "Animal" but without LuaParent and not derived from CAnimal: name lookup finds
// the parent's methods, while the upcast yields null and their check fails.
class CCat : public LuaGate::HybridObject<CCat> {
public:
    static const char className[];
    static const RegType methods[];
    explicit CCat(lua_State*) {}
};
const char CCat::className[] = "Cat";
const CCat::RegType CCat::methods[] = {{nullptr, nullptr}};

class HybridObjectTest : public LuaStateTest {
protected:
    void SetUp() override
    {
        LuaStateTest::SetUp();
        // Registration must leave the stack as it found it; the comparison after the last Register
        // call covers all seven classes together.
        const int top = lua_gettop(L);
        CNote::Register(L, nullptr);
        CFixedNote::Register(L, nullptr);
        CSealedNote::Register(L, nullptr, false);
        CWidget::Register(L, nullptr);
        // The parent has to be in the module table before Dog and Cat are registered, or
        // RegisterLua raises "class Animal is not defined".
        CAnimal::Register(L, nullptr);
        CDog::Register(L, "Animal");
        CCat::Register(L, "Animal");
        EXPECT_EQ(top, lua_gettop(L));
        lua_settop(L, 0);
        // Copies the class tables to globals, so that the chunks can write Note() instead of
        // testmod.Note().
        Eval("for name, class in pairs(testmod) do _G[name] = class end");
        // The counters are static and outlive a single test, so each test starts them from zero.
        CNote::s_deleted = 0;
        CNote::s_gcRuns = 0;
        CWidget::s_deleted = 0;
        CDog::s_deleted = 0;
    }
};

TEST_F(HybridObjectTest, FieldsBelongToOneUserdata)
{
    CNote note(L);
    // The note lives on the C++ stack, hence gc = false: gc_T returns on a non-collectable wrapper
    // without touching the object, even if it runs after the note is gone.
    CNote::push(L, &note, false);
    lua_setglobal(L, "first");
    CNote::push(L, &note, false);
    lua_setglobal(L, "second");
    EXPECT_EQ("red,nil,false,nil", Eval("first.color = 'red'; return first.color, second.color,"
                                        " rawequal(first, second), first.missing"));

    // A function stored under a method's name hides the method for that object only.
    EXPECT_EQ("mine,note", Eval("first.Text = function() return 'mine' end; return first:Text(), second:Text()"));
    lua_settop(L, 0);
    Collect();
    EXPECT_EQ(0, CNote::s_deleted);
}

TEST_F(HybridObjectTest, ConstructorFieldTable)
{
    EXPECT_EQ("1,2", Eval("local n = Note{a = 1, b = 2}; return n.a, n.b"));
    // The same table followed by a second argument sets no fields.
    EXPECT_EQ("nil,nil", Eval("local n = Note({a = 1, b = 2}, 'x'); return n.a, n.b"));

    // Raised inside the constructor's own assignment: no Lua caller position.
    EXPECT_EQ("error: trying to write to read only property 'size'", Eval("return Widget{size = 4}"));
    // One chunk takes all the routes: "label" goes through its setter, "extra" has neither setter
    // nor getter and lands in the environment table, "size" comes from its getter and Describe
    // from the class table.
    EXPECT_EQ("hello,widget hello,3,1", Eval("local w = Widget{label = 'hello', extra = 1};"
                                             " return w.label, w:Describe(), w.size, w.extra"));
    EXPECT_EQ("error: chunk:1: trying to write to read only property 'size'", Eval("Widget().size = 1"));
    EXPECT_EQ("nil,free", Eval("local w = Widget(); w.free = 'free'; return w.nothing, w.free"));
    Collect();
    // The chunks built four widgets: the one given size = 4, the labelled one, the one whose size
    // is assigned afterwards, and the one with the free field.
    EXPECT_EQ(4, CWidget::s_deleted) << "including the one whose field table failed";
}

TEST_F(HybridObjectTest, WithPropertiesPushIsShared)
{
    CWidget widget(L);
    CWidget::push(L, &widget, false);
    CWidget::push(L, &widget, false);
    // Absolute indices 1 and 2 are the two pushes, because SetUp left the stack empty.
    // HybridObject would have made two different userdata here.
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    lua_setglobal(L, "w");
    EXPECT_EQ("kept", Eval("w.note = 'kept'; return w.note"));
    lua_settop(L, 0);
}

TEST_F(HybridObjectTest, DisposeTwice)
{
    // The global keeps the userdata reachable, so the deletion counted below can only come from
    // "dispose".
    EXPECT_EQ("note", Eval("n = Note(); return n:Text()"));
    EXPECT_EQ("", Eval("n:dispose()"));
    EXPECT_EQ(1, CNote::s_deleted);
    EXPECT_EQ(1, CNote::s_gcRuns) << "dispose deletes through the class's own __gc";
    // Every name lookup on a disposed object already fails in "__index".
    const std::string typeError = "error: chunk:1: bad argument #1 to '?' (Note expected, got userdata)";
    EXPECT_EQ(typeError, Eval("n:dispose()"));
    EXPECT_EQ(typeError, Eval("return n:Text()"));
    EXPECT_EQ(typeError, Eval("return n.x"));
    // Called through the class table, the method skips "__index", so this reaches the check inside
    // dispose itself.
    EXPECT_EQ("error: chunk:1: bad argument #1 to 'dispose' (Note expected, got userdata)", Eval("return Note.dispose(n)"));
    // tostring_T tests only the class of the userdata, not whether its object is alive, so it
    // still works after disposal.
    EXPECT_NE(std::string::npos, Eval("return tostring(n)").find("Note ("));
    Eval("n = nil");
    Collect();
    EXPECT_EQ(1, CNote::s_deleted) << "collection after dispose deletes nothing";
}

TEST_F(HybridObjectTest, DisposeOnlyWhereLuaOwnsTheObject)
{
    EXPECT_EQ("function,nil,nil", Eval("return type(Note.dispose), FixedNote.dispose, SealedNote.dispose"));

    CNote note(L);
    CNote::push(L, &note, false);
    lua_setglobal(L, "borrowed");
    EXPECT_EQ("error: chunk:1: Disposing uncollectable objects of type 'Note' is forbidden from the Lua side",
              Eval("borrowed:dispose()"));
    EXPECT_EQ("note", Eval("return borrowed:Text()"));
    EXPECT_EQ(0, CNote::s_deleted);
}

TEST_F(HybridObjectTest, DisposeForgetsTracking)
{
    CNote::EnableTracking(L);
    // Each ordinary push makes a new userdata, so equality here shows that GetSelf returned the
    // tracked one.
    EXPECT_EQ("true", Eval("n = Note(); return n:Self() == n"));
    lua_getglobal(L, "n");
    CNote* note = CNote::check(L, -1);
    lua_pop(L, 1);
    note->GetSelf(L);
    lua_pop(L, 1);
    // ForgetOwner reads m_selfReference from the object to drop its tracking entry, so it has to
    // run before the delete. The local pointer dangles from here on.
    Eval("n:dispose()");
    EXPECT_EQ(1, CNote::s_deleted);
}

// Pushing a pointer that Lua already owns must never give it a second owner.
TEST_F(HybridObjectTest, SecondPushOfAnOwnedPointerDoesNotDeleteTwice)
{
    CNote* note = new CNote(L);
    CNote::push(L, note, true);
    lua_setglobal(L, "owner");
    // push finds the first userdata in the owner cache, so despite gc = true the new one stays
    // non-collectable and holds the owner in its environment table.
    CNote::push(L, note, true);
    lua_setglobal(L, "again");
    Eval("owner = nil");
    Collect();
    EXPECT_EQ(0, CNote::s_deleted) << "the second userdata keeps the object alive";
    EXPECT_EQ("note", Eval("return again:Text()"));
    Eval("again = nil");
    Collect();
    EXPECT_EQ(1, CNote::s_deleted);
}

// A Lua-created object pushed again by native code (as an event would) stays valid
// while either userdata lives; disposing the owner clears the other.
TEST_F(HybridObjectTest, CompanionUserdataFollowsTheOwner)
{
    Eval("created = Note()");
    lua_getglobal(L, "created");
    CNote* note = CNote::check(L, -1);
    lua_pop(L, 1);
    CNote::push(L, note, false);
    lua_setglobal(L, "event");
    Eval("created = nil");
    Collect();
    EXPECT_EQ("note", Eval("return event:Text()"));
    EXPECT_EQ(0, CNote::s_deleted);

    // A later push that asks for ownership gets none: Lua owns the object already.
    CNote::push(L, note, true);
    lua_setglobal(L, "third");
    EXPECT_EQ("error: chunk:1: Disposing uncollectable objects of type 'Note' is forbidden from the Lua side",
              Eval("third:dispose()"));

    // Each companion alone would keep the owner alive, so both must go before the object can be
    // deleted.
    Eval("event = nil; third = nil");
    Collect();
    EXPECT_EQ(1, CNote::s_deleted);
}

TEST_F(HybridObjectTest, DisposingTheOwnerClearsCompanions)
{
    Eval("owner = Note()");
    lua_getglobal(L, "owner");
    CNote* note = CNote::check(L, -1);
    lua_pop(L, 1);
    CNote::push(L, note, false);
    lua_setglobal(L, "companion");
    // ForgetOwner walks the weak set in the owner's environment and nulls the pointer in each
    // companion before the object is deleted.
    EXPECT_EQ("", Eval("owner:dispose()"));
    EXPECT_EQ(1, CNote::s_deleted);
    EXPECT_EQ("error: chunk:1: bad argument #1 to '?' (Note expected, got userdata)", Eval("return companion:Text()"));
    EXPECT_EQ("error: chunk:1: bad argument #1 to 'Text' (Note expected, got userdata)", Eval("return Note.Text(companion)"));
    Eval("owner, companion = nil, nil");
    Collect();
    EXPECT_EQ(1, CNote::s_deleted);
}

// Scripts can call "__gc" themselves: the owner deletes the object once and no
// userdata of it is left pointing at it; other values are ignored.
TEST_F(HybridObjectTest, HandCalledGcClearsEveryUserdata)
{
    // The metatable's "__metatable" field makes plain getmetatable return the class table, so the
    // chunk needs the debug library to reach "__gc".
    Eval("owner = Note(); gc = debug.getmetatable(owner).__gc");
    lua_getglobal(L, "owner");
    CNote* note = CNote::check(L, -1);
    lua_pop(L, 1);
    CNote::push(L, note, false);
    lua_setglobal(L, "companion");
    // The companion comes first to show that its call deletes nothing; the owner's call then
    // deletes the note and clears both wrappers.
    EXPECT_EQ("", Eval("gc(companion); gc(owner)"));
    EXPECT_EQ(1, CNote::s_deleted);
    EXPECT_EQ("error: chunk:1: bad argument #1 to '?' (Note expected, got userdata)", Eval("return owner:Text()"));
    EXPECT_EQ("error: chunk:1: bad argument #1 to 'Text' (Note expected, got userdata)", Eval("return Note.Text(companion)"));
    // Neither the cleared Note userdata nor foreign or missing arguments may raise an error or
    // delete anything: gc_T returns early for all of them.
    EXPECT_EQ("", Eval("gc(owner); gc(companion); gc(Widget()); gc(Dog()); gc(42); gc()"));
    Eval("owner, companion = nil, nil");
    Collect();
    EXPECT_EQ(1, CNote::s_deleted);
    EXPECT_EQ(1, CDog::s_deleted) << "another class's object is left to its own __gc";
}

// Native code pushes an object it owns, then hands it to Lua: the earlier userdata
// keeps the object alive and is cleared when the owner disposes of it.
TEST_F(HybridObjectTest, CollectablePushAdoptsEarlierUserdata)
{
    CNote* note = new CNote(L);
    CNote::push(L, note, false);
    lua_setglobal(L, "borrowed");
    // No owner is cached yet, so this userdata becomes the owner, and AdoptUnowned links
    // "borrowed" to it as if it had been pushed afterwards.
    CNote::push(L, note, true);
    lua_setglobal(L, "owned");
    Eval("owned = nil");
    Collect();
    EXPECT_EQ(0, CNote::s_deleted);
    EXPECT_EQ("note", Eval("return borrowed:Text()"));
    Eval("borrowed = nil");
    Collect();
    EXPECT_EQ(1, CNote::s_deleted);

    // Second round, with disposal in place of collection; the counter runs on, so the expected
    // total is 2.
    note = new CNote(L);
    CNote::push(L, note, false);
    lua_setglobal(L, "borrowed");
    CNote::push(L, note, true);
    lua_setglobal(L, "owned");
    EXPECT_EQ("", Eval("owned:dispose()"));
    EXPECT_EQ(2, CNote::s_deleted);
    EXPECT_EQ("error: chunk:1: bad argument #1 to 'Text' (Note expected, got userdata)", Eval("return Note.Text(borrowed)"));
    Eval("borrowed, owned = nil, nil");
    Collect();
    EXPECT_EQ(2, CNote::s_deleted);
}

TEST_F(HybridObjectTest, ParentClasses)
{
    // Names missing in the class table come from the parent's.
    EXPECT_EQ("fetched,woof,true", Eval("local d = Dog(); return d:Fetch(), d:Sound(), Dog.Sound == Animal.Sound"));
    EXPECT_EQ("...", Eval("return Animal():Sound()"));
    // Without a declared C++ parent the parent's methods refuse the object.
    EXPECT_EQ("error: chunk:1: calling 'Sound' on bad self (Animal expected, got userdata)", Eval("return Cat():Sound()"));
    // The parent's methods refuse unrelated objects and disposed ones.
    EXPECT_EQ("error: chunk:1: bad argument #1 to 'Sound' (Animal expected, got userdata)", Eval("return Animal.Sound(Note())"));
    // "dispose" is inherited too and deletes the object as its own type.
    EXPECT_EQ("error: chunk:1: bad argument #1 to 'Sound' (Animal expected, got userdata)",
              Eval("local d = Dog(); d:dispose(); return Animal.Sound(d)"));
    // Dog is not Disposable itself and finds Animal's "dispose". That function only checks the
    // object as an Animal, then calls the hooks in Dog's metatable, so the delete is done on a
    // CDog*.
    EXPECT_EQ(1, CDog::s_deleted);
}

TEST_F(HybridObjectTest, UnknownParent)
{
    // Register raises a Lua error here, so it runs inside a C function under lua_pcall; without a
    // protected call Lua would panic and end the process.
    lua_pushcfunction(L, [](lua_State* L) {
        LuaGate::InitializeBridge(L, "testmod", nullptr);
        CCat::Register(L, "Ghost");
        return 0;
    });
    ASSERT_NE(0, lua_pcall(L, 0, 0, 0));
    EXPECT_STREQ("class Ghost is not defined", lua_tostring(L, -1));
}

} // namespace
