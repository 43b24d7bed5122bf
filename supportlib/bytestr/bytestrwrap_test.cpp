// CBString construction, assignment, concatenation, comparison, conversions,
// formatting, the chat binding's searches and write protection.
#include "bytestr_test_util.h"

#include <cfloat>
#include <climits>

using namespace bytestr_test;
using ByteStr::CBString;

namespace {

// Gives the tests a way to the va_list overload of format, which needs a variadic caller to build
// its list.
void VFormat(CBString& s, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    s.format(fmt, args);
    va_end(args);
}

}  // namespace

TEST(CBStringConstruct, ContentsAndExactCapacities) {
    CBString d;
    EXPECT_EQ(0, d.length());
    // A default string is empty but already has room for 8 bytes, unlike CBString(""), which takes
    // just 1.
    EXPECT_EQ(8, d.mlen);
    EXPECT_TRUE(d == "");
    EXPECT_EQ('\0', *static_cast<const char*>(d));

    struct {
        CBString s;
        std::string content;
        // Expected mlen: the content plus its zero byte, unless the length argument asks for more.
        // CBString(20, "ab") gets 20, but CBString(1, "ab") gets 3, as a request too small for the
        // text is raised. A double is written with six significant digits, a float with six
        // decimals, hence 28 characters and capacity 29 for 1e20f.
        int cap;
    } cases[] = {
        {CBString('x'), "x", 2},
        {CBString(static_cast<unsigned char>(0xe9)), "\xe9", 2},
        {CBString("hello"), "hello", 6},
        {CBString(20, "ab"), "ab", 20},
        {CBString(1, "ab"), "ab", 3},
        {CBString('z', 3), "zzz", 4},
        {CBString("a\0b", 3), std::string("a\0b", 3), 4},
        {CBString(static_cast<const void*>(nullptr), 0), "", 1},
        {CBString(0.5), "0.5", 4},
        {CBString(1234567.0), "1.23457e+06", 12},
        {CBString(1e20f), "100000002004087734272.000000", 29},
    };
    // The reference matters: a copy takes only the room its content needs, so a copied "ab" would
    // show 3 where 20 is expected.
    for (auto& c : cases) {
        EXPECT_EQ(c.content, Str(c.s));
        EXPECT_EQ(c.cap, c.s.mlen) << c.content;
        EXPECT_TRUE(Sound(&c.s));
    }

    CBString big("abcdefghijklmnop");
    big += "qrstuvwxyz";  // spare capacity is not copied
    CBString copy(big);
    // 16 and 10 bytes plus the zero byte make 27, whatever room the appending gave to big.
    EXPECT_EQ(27, copy.mlen);
    tagbstring view = ViewOf("view");
    CBString fromRecord(view);
    EXPECT_EQ("view", Str(fromRecord));
    EXPECT_EQ(5, fromRecord.mlen);
}

TEST(CBStringConstruct, RefusedArguments) {
    ExpectThrow("CBString::Failure in (char *) constructor", [] { CBString s(static_cast<const char*>(nullptr)); });
    ExpectThrow("CBString::Failure in (int len, char *) constructor", [] { CBString s(5, nullptr); });
    ExpectThrow("CBString::Failure in repeat(char) constructor", [] { CBString s('x', -1); });
    ExpectThrow("CBString::Failure in block constructor", [] { CBString s("ab", -1); });
    // A null block is refused only with a length above 0; with length 0 it gave an empty string in
    // the table above.
    ExpectThrow("CBString::Failure in block constructor",
                [] { CBString s(static_cast<const void*>(nullptr), 3); });
    ExpectThrow("CBString::Failure in (tagbstring) constructor", [] {
        // The fields are data, mlen and slen. Null data is refused even though the length is 0;
        // the next record has data but a negative length.
        tagbstring bad{nullptr, 8, 0};
        CBString s(bad);
    });
    ExpectThrow("CBString::Failure in (tagbstring) constructor", [] {
        tagbstring bad{reinterpret_cast<unsigned char*>(const_cast<char*>("x")), 8, -1};
        CBString s(bad);
    });
    // Caught as a standard exception too.
    try {
        CBString s(static_cast<const char*>(nullptr));
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ("CBString::Failure in (char *) constructor", e.what());
    }
}

TEST(CBStringAssign, AssignmentForms) {
    CBString s("abc");
    // Assigning a null text empties the string, whereas the constructor and += throw on null.
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ("", Str(s));
    s = "a much longer text than before";
    EXPECT_EQ("a much longer text than before", Str(s));
    EXPECT_TRUE(Sound(&s));
    s = 'q';
    EXPECT_EQ("q", Str(s));
    s = static_cast<unsigned char>('r');
    EXPECT_EQ("r", Str(s));
    // An int is assigned as its decimal text, not as a byte value.
    s = -42;
    EXPECT_EQ("-42", Str(s));
    // LONG_MIN has no positive counterpart in a long, so plain negation can't produce its digits.
    // The expected text assumes a 64-bit long.
    s = LONG_MIN;
    EXPECT_EQ("-9223372036854775808", Str(s));
    tagbstring v = ViewOf("record");
    s = v;
    EXPECT_EQ("record", Str(s));
    CBString t("other");
    s = t;
    EXPECT_EQ("other", Str(s));
    EXPECT_TRUE(Sound(&s));

    CBString one('x');  // capacity 2: grows for one byte and its zero byte
    one = 'y';
    EXPECT_EQ("y", Str(one));
    EXPECT_TRUE(Sound(&one));

    tagbstring bad{reinterpret_cast<unsigned char*>(const_cast<char*>("x")), 8, -1};
    ExpectThrow("CBString::Failure in =(tagbstring) operator, badly formed tagbstring", [&] { s = bad; });
    ExpectThrow("CBString::Failure in +=(tagbstring) operator, badly formed tagbstring", [&] { s += bad; });
    ExpectThrow("CBString::Failure in + (tagbstring) operator, badly formed tagbstring", [&] { (void)(s + bad); });
    // The refused record left the string untouched, so the check comes before any change.
    EXPECT_EQ("other", Str(s));
}

TEST(CBStringAssign, OperandsInsideTheString) {
    CBString s("abc");
    CBString& same = s;
    s = same;
    EXPECT_EQ("abc", Str(s));
    // The source length must be taken before appending, since the source grows with the target: 3
    // bytes become 6, then 12, then 24.
    s += s;
    EXPECT_EQ("abcabc", Str(s));
    s += s;
    s += s;  // grows while appending itself
    EXPECT_EQ("abcabcabcabcabcabcabcabc", Str(s));
    EXPECT_TRUE(Sound(&s));

    CBString t("hello");
    // The source overlaps its destination two bytes further on, so the copy must allow for
    // overlap.
    t = static_cast<const char*>(t) + 2;
    EXPECT_EQ("llo", Str(t));
    // Appending overwrites the zero byte that ends the source, so the length of "llo" must be
    // known before the first byte is written.
    t += static_cast<const char*>(t);
    EXPECT_EQ("llollo", Str(t));
    // The pointer leads into the string's own buffer and would dangle if growth moved that buffer
    // before the copy.
    t += static_cast<const char*>(t) + 3;
    EXPECT_EQ("llollollo", Str(t));
    EXPECT_TRUE(Sound(&t));

    CBString u("abcdefgh");
    // A view of the first five bytes, with mlen -1 marking it as not writable. It becomes stale
    // once u grows, so tail below is built from u.data afresh.
    tagbstring head{u.data, -1, 5};
    u += head;
    EXPECT_EQ("abcdefghabcde", Str(u));
    // The cast picks the record overload instead of the string one; 13 bytes double to 26.
    u += static_cast<const tagbstring&>(u);
    EXPECT_EQ("abcdefghabcdeabcdefghabcde", Str(u));
    // Bytes 20 to 25 are the last "h" and the closing "abcde". Assigning them moves the string's
    // own tail to its front.
    tagbstring tail{u.data + 20, -1, 6};
    u = tail;
    EXPECT_EQ("habcde", Str(u));
    EXPECT_TRUE(Sound(&u));
}

TEST(CBStringConcat, AppendsAndSums) {
    CBString s("ab");
    s += 'c';
    s += static_cast<unsigned char>('d');
    s += "efghijklmnopqrstuvwxyz";
    s += 7;
    s += LONG_MIN;
    EXPECT_EQ("abcdefghijklmnopqrstuvwxyz7-9223372036854775808", Str(s));
    EXPECT_TRUE(Sound(&s));

    CBString a("x");
    EXPECT_EQ("xy", Str(a + 'y'));
    EXPECT_EQ("xyz", Str(a + "yz"));
    EXPECT_EQ("xx", Str(a + a));
    EXPECT_EQ("wx", Str("w" + a));
    EXPECT_EQ("wx", Str('w' + a));
    tagbstring v = ViewOf("v");
    EXPECT_EQ("xv", Str(a + v));
    EXPECT_EQ("vx", Str(v + a));
    // None of the sums changed their left operand.
    EXPECT_EQ("x", Str(a));
    ExpectThrow("CBString::Failure in + (char *) operator, NULL", [&] { (void)(a + static_cast<const char*>(nullptr)); });
    ExpectThrow("CBString::Failure in + (unsigned char *) operator, NULL",
                [&] { (void)(a + static_cast<const unsigned char*>(nullptr)); });
    // With the text on the left, a null is reported by the constructor, because the text first
    // becomes a CBString.
    ExpectThrow("CBString::Failure in (char *) constructor",
                [&] { (void)(static_cast<const char*>(nullptr) + a); });
    ExpectThrow("CBString::Failure in concatenate", [&] { a += static_cast<const char*>(nullptr); });
}

TEST(CBStringCompare, EqualityAndOrder) {
    CBString abc("abc"), zero("a\0b", 3), hi(static_cast<unsigned char>(0x80)), a("a");
    EXPECT_TRUE(abc == abc);
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE(abc != "abd");
    EXPECT_TRUE(abc == reinterpret_cast<const unsigned char*>("abc"));
    EXPECT_EQ(3, zero.length());
    // The comparison covers all three bytes, so the zero byte does not make the string equal to
    // "a", though the C text read from it is "a".
    EXPECT_FALSE(zero == "a");
    EXPECT_STREQ("a", static_cast<const char*>(zero));
    // The order depends on the operand type: 0x80 is -128 as a signed byte, below 'a' at 97, but
    // 128 as an unsigned one, above it. Orderings of strings and of texts must not be mixed.
    EXPECT_TRUE(hi < a);      // signed bytes between strings
    EXPECT_FALSE(hi < "a");   // unsigned bytes against a text
    EXPECT_TRUE(hi > "a");
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(a >= "a");
    EXPECT_TRUE(CBString("ab") < abc);
    EXPECT_TRUE(abc > CBString("ab"));
    EXPECT_EQ(1, abc.caselessEqual(CBString("ABC")));
    EXPECT_EQ(0, abc.caselessEqual(CBString("ABD")));
    EXPECT_EQ(0, abc.caselessCmp(CBString("AbC")));
    // Holds only with case ignored: by byte value 'a' (97) comes after 'B' (66).
    EXPECT_LT(CBString("a").caselessCmp(CBString("B")), 0);
    ExpectThrow("CBString::Failure in compare (== NULL)", [&] { (void)(abc == static_cast<const char*>(nullptr)); });
    // The message names == because != reports through that comparison; likewise > reports through
    // <= below.
    ExpectThrow("CBString::Failure in compare (== NULL)", [&] { (void)(abc != static_cast<const char*>(nullptr)); });
    ExpectThrow("CBString::Failure in compare (<)", [&] { (void)(abc < static_cast<const char*>(nullptr)); });
    ExpectThrow("CBString::Failure in compare (<=)", [&] { (void)(abc > static_cast<const char*>(nullptr)); });
}

TEST(CBStringConvert, NumbersAndCharacters) {
    // Leading white space is skipped and text after the number ignored, but a number must come
    // first: "abc", "" and a lone "-" throw rather than give 0.
    EXPECT_EQ(42, static_cast<int>(CBString(" 42abc")));
    EXPECT_EQ(7u, static_cast<unsigned int>(CBString("7")));
    EXPECT_DOUBLE_EQ(2.5, static_cast<double>(CBString("2.5x")));
    EXPECT_FLOAT_EQ(0.25f, static_cast<float>(CBString("0.25")));
    ExpectThrow("CBString::Unable to convert to an int", [] { (void)static_cast<int>(CBString("abc")); });
    ExpectThrow("CBString::Unable to convert to an unsigned int",
                [] { (void)static_cast<unsigned int>(CBString("")); });
    ExpectThrow("CBString::Unable to convert to a double", [] { (void)static_cast<double>(CBString("x")); });
    ExpectThrow("CBString::Unable to convert to a float", [] { (void)static_cast<float>(CBString("-")); });

    CBString s("abc");
    EXPECT_EQ('c', s.character(2));
    ExpectThrow("CBString::character idx out of bounds", [&] { s.character(-1); });
    // Valid indexes end at length() - 1; the closing zero byte is out of bounds.
    ExpectThrow("CBString::character idx out of bounds", [&] { s.character(s.length()); });
}

TEST(CBStringFormat, PassesNullFormatAndAliasing) {
    CBString s;
    s.format("%s", "0123456789abcdef");  // exactly the first pass's room
    EXPECT_EQ("0123456789abcdef", Str(s));
    // The %c writes a zero byte and the result ends there, so the text formatted after it is lost.
    s.format("%c%s", 0, "ignored");
    EXPECT_EQ("", Str(s));
    std::string big(3000, 'b');
    // 3002 characters exceed the first pass's room many times over, so formatting has to be
    // repeated with more.
    s.format("[%s]", big.c_str());
    EXPECT_EQ("[" + big + "]", Str(s));
    s.formata("%d", 5);
    EXPECT_EQ("[" + big + "]5", Str(s));
    EXPECT_TRUE(Sound(&s));

    CBString own("xy");
    // Both arguments point into the string being written, so the text must be complete elsewhere
    // before the string changes.
    own.format("%s%s", static_cast<const char*>(own), static_cast<const char*>(own));
    EXPECT_EQ("xyxy", Str(own));
    own.formata("%s", static_cast<const char*>(own));
    EXPECT_EQ("xyxyxyxy", Str(own));
    // The same when the text outgrows the stack buffer and takes a work record.
    const std::string half(200, 'h');
    CBString longOwn(half.c_str());
    longOwn.format("%s%s", static_cast<const char*>(longOwn), static_cast<const char*>(longOwn));
    EXPECT_EQ(half + half, Str(longOwn));
    // The string is now 400 bytes long and is appended to itself, giving four halves.
    longOwn.formata("%s", static_cast<const char*>(longOwn));
    EXPECT_EQ(half + half + half + half, Str(longOwn));
    s.format("%s%c%s", big.c_str(), 0, "cut");  // a zero byte ends a long text too
    EXPECT_EQ(big, Str(s));
    EXPECT_TRUE(Sound(&longOwn));

    // The argument-list form formats from a fresh copy on every pass.
    CBString v;
    VFormat(v, "%s-%d", big.c_str(), 9);
    EXPECT_EQ(big + "-9", Str(v));

    CBString n("keep");
    // A null format throws but still changes the string: format leaves "<NULL>" in place of
    // "keep", and formata adds another.
    ExpectThrow("CBString::CBString::format (NULL, ...) is erroneous.", [&] { n.format(nullptr); });
    EXPECT_EQ("<NULL>", Str(n));
    ExpectThrow("CBString::CBString::formata (NULL, ...) is erroneous.", [&] { n.formata(nullptr); });
    EXPECT_EQ("<NULL><NULL>", Str(n));
}

TEST(CBStringSearch, FindAndMidstr) {
    CBString id("name+vcc");
    EXPECT_EQ(4, id.find('+', 0));
    EXPECT_EQ("name", Str(id.midstr(0, 4)));
    CBString name("name");
    EXPECT_EQ(-1, name.find('+', 0));
    // The -1 of a failed find may go straight in as the length: the result is a valid empty
    // string, not an error.
    CBString empty = name.midstr(0, -1);
    EXPECT_EQ("", Str(empty));
    EXPECT_EQ(1, empty.mlen);

    CBString s("abcdef");
    // The part before the start is cut off the length too: from -2, five bytes leave three, "abc".
    // A length past the end is cut likewise, and a start past the end gives "".
    EXPECT_EQ("abc", Str(s.midstr(-2, 5)));
    EXPECT_EQ("ef", Str(s.midstr(4, 10)));
    EXPECT_EQ("", Str(s.midstr(7, 2)));
    EXPECT_EQ(3, s.midstr(1, 2).mlen);

    CBString abc("abc");
    struct {
        const char* text;
        // An empty text is found at the start position as long as that is at most the length: 3
        // works in "abc", 4 does not. A negative start finds nothing.
        int pos, want;
    } cases[] = {{"", 3, 3}, {"bc", 0, 1}, {"bc", 3, -1}, {"bc", -1, -1}, {"c", 0, 2},
                 {"abcd", 0, -1}, {"", 4, -1}, {"abc", 0, 0}, {"x", 0, -1}};
    for (auto c : cases) {
        EXPECT_EQ(c.want, abc.find(c.text, c.pos)) << c.text << "@" << c.pos;
        EXPECT_EQ(c.want, abc.find(CBString(c.text), c.pos)) << c.text << "@" << c.pos;
    }
    EXPECT_EQ(-1, abc.find('c', -1));
    EXPECT_EQ(-1, abc.find('c', 3));
    CBString partial("aababcabcd");
    // Near matches at 1 ("ab") and 3 ("abc") fail before the hit at 6. The search must not skip a
    // start that lies inside a failed match.
    EXPECT_EQ(6, partial.find("abcd", 0));
    EXPECT_EQ(3, partial.find("abc", 1));
    ExpectThrow("CBString::CBString::find NULL.", [&] { abc.find(static_cast<const char*>(nullptr), 0); });
}

TEST(CBStringProtect, ProtectedStringsRefuseChanges) {
    CBString s("abc");
    s.writeprotect();
    // Protection is kept in mlen itself: -1 replaces the capacity, which is therefore forgotten.
    EXPECT_EQ(-1, s.mlen);
    ExpectThrow("CBString::Write protection error", [&] { s = "x"; });
    ExpectThrow("CBString::Write protection error", [&] { s = CBString("x"); });
    ExpectThrow("CBString::Write protection error", [&] { s = 'x'; });
    ExpectThrow("CBString::Write protection error", [&] { s = 5; });
    ExpectThrow("CBString::Write protection error", [&] { s += "x"; });
    // This form and the single byte below report the failed concatenation, while += with a text
    // reports the protection. Callers can't rely on one message.
    ExpectThrow("CBString::Failure in concatenate", [&] { s += CBString("x"); });
    ExpectThrow("CBString::Failure in concatenate", [&] { s += 'x'; });
    ExpectThrow("CBString::Write protection error", [&] { s.format("%d", 1); });
    ExpectThrow("CBString::Write protection error", [&] { s.formata("%d", 1); });
    ExpectThrow("CBString::Failure in alloc", [&] { s.alloc(100); });
    EXPECT_EQ("abc", Str(s));
    EXPECT_TRUE(s == "abc");
    EXPECT_EQ(1, s.find('b', 0));
    EXPECT_EQ("abcd", Str(s + "d"));  // a sum is a new, writable string

    s.writeprotect();  // stays protected
    s.writeallow();
    // The old capacity of 4 is lost, so writeallow sets mlen to the length, 3. That leaves no room
    // for the zero byte, and the next append has to grow the string.
    EXPECT_EQ(3, s.mlen);
    s += "d";
    EXPECT_EQ("abcd", Str(s));
    EXPECT_TRUE(Sound(&s));

    CBString e("");
    e.writeprotect();
    e.writeallow();
    // An empty string gets 1 rather than its length 0, so mlen is positive again.
    EXPECT_EQ(1, e.mlen);
    e += "xyz";
    EXPECT_EQ("xyz", Str(e));

    CBString c("const");
    // A negative mlen other than -1 marks a constant. writeallow refuses it, and writeprotect must
    // leave it alone, as turning it into -1 would let a later writeallow succeed.
    c.mlen = -5;
    ExpectThrow("CBString::Cannot unprotect a constant", [&] { c.writeallow(); });
    c.writeprotect();
    EXPECT_EQ(-5, c.mlen);
}

TEST(CBStringCapacity, AllocGrowsByPowersOfTwo) {
    CBString s("ab");
    // A request below the present capacity changes nothing; alloc never shrinks here. A request
    // for 20 is rounded up to 32.
    s.alloc(1);
    EXPECT_EQ(3, s.mlen);
    s.alloc(20);
    EXPECT_EQ(32, s.mlen);
    EXPECT_EQ("ab", Str(s));
    ExpectThrow("CBString::Failure in alloc", [&] { s.alloc(0); });
}
