// CBString searches, edits in place and callback readers.
#include "bytestr_test_util.h"

using namespace bytestr_test;
using ByteStr::CBString;

// Runs CBString's searches, edits and callback readers against fixed expected values. The tests
// share no strings and need no order, but inside a test one string often passes through several
// edits, so an expected value can depend on the steps before it. Text and record overloads are
// tried side by side because some take different paths through the code. Failure checks name the
// exception's message, so a message changed in the library has to change here as well.
TEST(CBStringSearch, ReverseCaselessAndSetSearches) {
    CBString s("abcabc");
    EXPECT_EQ(4, s.reversefind("bc", 6));
    // The match at 4 starts to the right of 3, so the one at 1 is the answer.
    EXPECT_EQ(1, s.reversefind("bc", 3));
    EXPECT_EQ(4, s.reversefind(CBString("bc"), 6));
    EXPECT_EQ(-1, s.caselessreversefind("BC", 6));  // the text form stops at pos == length
    EXPECT_EQ(4, s.caselessreversefind(CBString("BC"), 6));
    EXPECT_EQ(1, s.caselessreversefind("BC", 3));
    // An empty text matches right where the search starts.
    EXPECT_EQ(2, s.caselessreversefind("", 2));
    EXPECT_EQ(1, s.caselessfind("BCA", 0));
    EXPECT_EQ(4, s.caselessfind(CBString("BC"), 2));
    // At a position equal to the length only an empty text can match, as this line and the next
    // show.
    EXPECT_EQ(-1, s.caselessfind("BC", 6));
    EXPECT_EQ(6, s.caselessfind("", 6));
    // The byte form lowers 6 to the last index, 5. Further down, 7 is out of range and -1 leaves
    // nothing to scan.
    EXPECT_EQ(5, s.reversefind('c', 6));
    EXPECT_EQ(3, s.reversefind('a', 4));
    EXPECT_EQ(-1, s.reversefind('a', 7));
    EXPECT_EQ(-1, s.reversefind('a', -1));

    CBString abc("abc");
    // The argument is a set: the b at 1 is found although "cb" never occurs as a sequence.
    EXPECT_EQ(1, abc.findchr("cb", 0));
    EXPECT_EQ(2, abc.nfindchr("ab", 0));
    EXPECT_EQ(-1, abc.findchr("", 0));
    EXPECT_EQ(0, abc.reversefindchr("a", 3));
    // Going down from the end, c is in the set and b at 1 is the first byte that is not.
    EXPECT_EQ(1, abc.nreversefindchr("ac", 3));
    EXPECT_EQ(1, abc.findchr(CBString("b"), 0));
    EXPECT_EQ(2, abc.nfindchr(CBString("ab"), 0));
    EXPECT_EQ(2, abc.reversefindchr(CBString("bc"), 3));
    EXPECT_EQ(0, abc.nreversefindchr(CBString("bc"), 2));

    // A null text throws instead of giving -1, which keeps misuse apart from a search without a
    // match.
    const char* null = nullptr;
    ExpectThrow("CBString::CBString::caselessfind NULL.", [&] { abc.caselessfind(null, 0); });
    ExpectThrow("CBString::CBString::reversefind NULL.", [&] { abc.reversefind(null, 0); });
    ExpectThrow("CBString::CBString::caselessreversefind NULL.", [&] { abc.caselessreversefind(null, 0); });
    ExpectThrow("CBString::CBString::findchr NULL.", [&] { abc.findchr(null, 0); });
    ExpectThrow("CBString::CBString::nfindchr NULL.", [&] { abc.nfindchr(null, 0); });
    ExpectThrow("CBString::CBString::reversefindchr NULL.", [&] { abc.reversefindchr(null, 0); });
    ExpectThrow("CBString::CBString::nreversefindchr NULL.", [&] { abc.nreversefindchr(null, 0); });
}

TEST(CBStringEdit, FillOverwriteInsert) {
    CBString s("whatever");
    s.fill(3, 'x');
    EXPECT_EQ("xxx", Str(s));
    // The refused fill still empties the string, because the length is set to 0 before the bad
    // size is turned down.
    ExpectThrow("CBString::Failure in fill", [&] { s.fill(-1, 'x'); });
    EXPECT_EQ(0, s.length());
    EXPECT_TRUE(Sound(&s));

    CBString ab("ab");
    // Position 4 lies two bytes past the end of "ab", hence two dots.
    ab.setsubstr(4, "cd", '.');
    EXPECT_EQ("ab..cd", Str(ab));
    // Two bytes are overwritten, the b and the first dot; nothing after them shifts.
    ab.setsubstr(1, CBString("ZZ"), '.');
    EXPECT_EQ("aZZ.cd", Str(ab));
    CBString ins("ab");
    ins.insert(1, "XY", '-');
    EXPECT_EQ("aXYb", Str(ins));
    ins.insert(6, CBString("!"), '-');
    EXPECT_EQ("aXYb--!", Str(ins));
    CBString chrs("ab");
    // Two dashes fill the gap from 2 to 4 and two more are the inserted ones.
    chrs.insertchrs(4, 2, '-');
    EXPECT_EQ("ab----", Str(chrs));
    ExpectThrow("CBString::Failure in insertchrs", [&] { chrs.insertchrs(-1, 2, '-'); });
    ExpectThrow("CBString::Failure in setsubstr", [&] { chrs.setsubstr(-1, "x", '-'); });
    ExpectThrow("CBString::setsubstr NULL.", [&] { chrs.setsubstr(0, static_cast<const char*>(nullptr), '-'); });
    ExpectThrow("CBString::insert NULL.", [&] { chrs.insert(0, static_cast<const char*>(nullptr), '-'); });

    // A text taken from the string's own buffer.
    CBString own("abcdef");
    // The text is "def", read from the very buffer that the insertion shifts; the result must show
    // those bytes as they were before.
    own.insert(2, static_cast<const char*>(own) + 3, '.');
    EXPECT_EQ("abdefcdef", Str(own));
    // The first 7 bytes stay and all 9 old bytes follow them, so the string grows from 9 to 16.
    own.setsubstr(7, static_cast<const char*>(own), '.');
    EXPECT_EQ("abdefcdabdefcdef", Str(own));
    EXPECT_TRUE(Sound(&own));
}

TEST(CBStringEdit, ReplaceRemoveTrunc) {
    // The rows cover a longer text, a cut past the end, an empty text with a tail kept, a cut of
    // the whole string, a start past the end, and an equal length that needs no shift.
    struct {
        int pos, len;
        const char* with;
        const char* out;
    } cases[] = {{1, 2, "XYZ", "aXYZdef"}, {4, 5, "Q", "abcdQ"}, {1, 4, "", "af"},
                 {0, 6, "new", "new"},      {8, 0, "Q", "abcdef..Q"}, {2, 1, "C", "abCdef"}};
    // Each row runs through both overloads, since the text form has code of its own and must agree
    // with the record form.
    for (auto c : cases) {
        CBString text("abcdef"), record("abcdef");
        text.replace(c.pos, c.len, c.with, '.');
        record.replace(c.pos, c.len, CBString(c.with), '.');
        EXPECT_EQ(c.out, Str(text)) << c.pos << "," << c.len;
        EXPECT_EQ(c.out, Str(record)) << c.pos << "," << c.len;
        EXPECT_TRUE(Sound(&text));
    }
    CBString own("abcdef");
    // The text "cdef" replaces the b while a tail remains, so this takes the path that copies a
    // text from the own buffer first.
    own.replace(1, 1, static_cast<const char*>(own) + 2, '.');
    EXPECT_EQ("acdefcdef", Str(own));
    // Length 20 reaches past the end, so this takes the overwriting path instead: "acde" stays and
    // the 9 old bytes follow.
    own.replace(4, 20, static_cast<const char*>(own), '.');
    EXPECT_EQ("acdeacdefcdef", Str(own));

    CBString r("abcdef");
    ExpectThrow("CBString::Failure in replace", [&] { r.replace(-1, 1, "x", '.'); });
    ExpectThrow("CBString::Failure in replace", [&] { r.replace(1, -1, CBString("x"), '.'); });
    ExpectThrow("CBString::Failure in replace", [&] { r.replace(0, 1, static_cast<const char*>(nullptr), '.'); });
    // The refusals come before any byte is written, so the string is as it was.
    EXPECT_EQ("abcdef", Str(r));

    // In the first row one of the three bytes falls before the string, so two are removed; a start
    // at the end removes nothing.
    struct {
        int pos, len;
        const char* out;
    } removes[] = {{-1, 3, "cdef"}, {2, 0, "abcdef"}, {2, 10, "ab"}, {6, 1, "abcdef"}, {1, 2, "adef"}};
    for (auto c : removes) {
        CBString s("abcdef");
        s.remove(c.pos, c.len);
        EXPECT_EQ(c.out, Str(s)) << c.pos << "," << c.len;
    }
    // From -5, three bytes end before the string begins, which is an error and not an empty
    // removal.
    ExpectThrow("CBString::Failure in remove", [&] { r.remove(-5, 3); });

    // Truncating never lengthens, so 10 leaves the six bytes alone.
    r.trunc(10);
    EXPECT_EQ("abcdef", Str(r));
    r.trunc(2);
    EXPECT_EQ("ab", Str(r));
    EXPECT_TRUE(Sound(&r));
    ExpectThrow("CBString::Failure in trunc", [&] { r.trunc(-1); });
}

TEST(CBStringEdit, FindReplaceForms) {
    CBString s("aaaa");
    // Matches do not overlap: four bytes hold two of them.
    s.findreplace("aa", "b", 0);
    EXPECT_EQ("bb", Str(s));
    CBString t("a.b.c");
    t.findreplace(CBString("."), "::", 0);
    EXPECT_EQ("a::b::c", Str(t));
    // Starting at 2 passes over the first "::", which begins at 1, so just the second is replaced.
    t.findreplace("::", CBString("/"), 2);
    EXPECT_EQ("a::b/c", Str(t));
    t.findreplace(CBString("a"), CBString("A"), 0);
    EXPECT_EQ("A::b/c", Str(t));
    t.findreplacecaseless("B", "x", 0);
    EXPECT_EQ("A::x/c", Str(t));
    // The three calls change one letter each, through the remaining overloads, which is why a
    // single check follows.
    t.findreplacecaseless(CBString("a"), "z", 0);
    t.findreplacecaseless("X", CBString("y"), 0);
    t.findreplacecaseless(CBString("C"), CBString("w"), 0);
    EXPECT_EQ("z::y/w", Str(t));
    t.findreplace("w", "v", 6);  // beyond length - find's length: nothing
    EXPECT_EQ("z::y/w", Str(t));
    // The string serves as its own find argument, so it matches as a whole while being rewritten.
    t.findreplace(t, "same", 0);
    EXPECT_EQ("same", Str(t));

    const char* null = nullptr;
    // An empty find text is an error, not a match at each position.
    ExpectThrow("CBString::Failure in findreplace", [&] { t.findreplace("", "x", 0); });
    ExpectThrow("CBString::Failure in findreplace", [&] { t.findreplace("a", "x", -1); });
    ExpectThrow("CBString::findreplace NULL.", [&] { t.findreplace(null, "x", 0); });
    ExpectThrow("CBString::findreplace NULL.", [&] { t.findreplace("a", null, 0); });
    ExpectThrow("CBString::findreplace NULL.", [&] { t.findreplace(CBString("a"), null, 0); });
    ExpectThrow("CBString::findreplace NULL.", [&] { t.findreplace(null, CBString("a"), 0); });
    ExpectThrow("CBString::Failure in findreplacecaseless", [&] { t.findreplacecaseless("", "x", 0); });
    ExpectThrow("CBString::findreplacecaseless NULL.", [&] { t.findreplacecaseless(null, null, 0); });
}

TEST(CBStringEdit, TrimCaseRepeat) {
    CBString s("  \tab");
    s.ltrim(CBString(" \t"));
    EXPECT_EQ("ab", Str(s));
    CBString r("xyxx");
    // The x at the front stays: trimming stops at the y, the last byte outside the set.
    r.rtrim(CBString("x"));
    EXPECT_EQ("xy", Str(r));
    EXPECT_TRUE(Sound(&r));
    CBString all("xxx");
    all.ltrim(CBString("x"));
    EXPECT_EQ("", Str(all));
    CBString e1("abc"), e2("abc");
    // An empty set empties the string from either side instead of leaving it alone.
    e1.ltrim(CBString(""));
    e2.rtrim(CBString(""));
    EXPECT_EQ("", Str(e1));
    EXPECT_EQ("", Str(e2));

    CBString c("MiXeD1");
    c.toupper();
    EXPECT_EQ("MIXED1", Str(c));
    c.tolower();
    EXPECT_EQ("mixed1", Str(c));

    CBString ab("ab");
    ab.repeat(3);
    EXPECT_EQ("ababab", Str(ab));
    ab.repeat(0);
    EXPECT_EQ("", Str(ab));
    CBString neg("ab");
    // A negative count throws and leaves a non-empty string as it was.
    ExpectThrow("CBString::Failure in repeat", [&] { neg.repeat(-1); });
    EXPECT_EQ("ab", Str(neg));
    CBString empty("");
    empty.repeat(5);
    // Minus one times a length of 0 is 0, so an empty string accepts even this count.
    empty.repeat(-1);
    EXPECT_EQ("", Str(empty));
}

TEST(CBStringEdit, ProtectedStringsRefuseEditsButNotTruncation) {
    CBString s("abcdef");
    s.writeprotect();
    ExpectThrow("CBString::Failure in insert", [&] { s.insert(0, "x", ' '); });
    ExpectThrow("CBString::Failure in setsubstr", [&] { s.setsubstr(0, "x", ' '); });
    ExpectThrow("CBString::Failure in insertchrs", [&] { s.insertchrs(0, 1, ' '); });
    // The text form of replace tests the capacity itself and so carries another message than the
    // record form on the next line; gets and read below do the same.
    ExpectThrow("CBString::Write protection error", [&] { s.replace(0, 1, "x", ' '); });
    ExpectThrow("CBString::Failure in replace", [&] { s.replace(0, 1, CBString("x"), ' '); });
    ExpectThrow("CBString::Failure in findreplace", [&] { s.findreplace("a", "b", 0); });
    ExpectThrow("CBString::Failure in remove", [&] { s.remove(0, 1); });
    ExpectThrow("CBString::Failure in toupper", [&] { s.toupper(); });
    ExpectThrow("CBString::Failure in tolower", [&] { s.tolower(); });
    ExpectThrow("CBString::Failure in repeat", [&] { s.repeat(2); });
    // The null source is never used, because the refusal comes before the callback is called.
    ExpectThrow("CBString::Write protection error", [&] { s.gets(Source::Getc, nullptr, '\n'); });
    ExpectThrow("CBString::Write protection error", [&] { s.read(Source::Read, nullptr); });
    EXPECT_EQ("abcdef", Str(s));
    // Shortening is still allowed under protection, and the final check shows that the string
    // stays protected.
    s.trunc(3);
    EXPECT_EQ("abc", Str(s));
    s.rtrim(CBString("c"));
    EXPECT_EQ("ab", Str(s));
    EXPECT_EQ(-1, s.mlen);

    CBString f("xyz");
    f.writeprotect();
    ExpectThrow("CBString::Failure in fill", [&] { f.fill(2, 'a'); });
    // The length drops to 0 before the refusal, yet the protected buffer still begins with its old
    // byte.
    EXPECT_EQ(0, f.length());
    EXPECT_EQ('x', f.data[0]);
}

TEST(CBStringReaders, GetsAndRead) {
    Source lines("one\ntwo");
    CBString s("previous");
    EXPECT_EQ(0, s.gets(Source::Getc, &lines, '\n'));
    // The terminator is kept as part of the line; the last line has none and ends with the input.
    EXPECT_EQ("one\n", Str(s));
    EXPECT_EQ(0, s.gets(Source::Getc, &lines, '\n'));
    EXPECT_EQ("two", Str(s));
    // With the input used up, the result is -1 and the previous line must not remain visible.
    EXPECT_EQ(-1, s.gets(Source::Getc, &lines, '\n'));
    EXPECT_EQ(0, s.length());
    EXPECT_STREQ("", static_cast<const char*>(s));

    std::string big(3000, 'r');
    Source block(big);
    EXPECT_EQ(0, s.read(Source::Read, &block));
    EXPECT_EQ(big, Str(s));
    // For read, unlike gets, a source without bytes is a success that yields an empty string.
    Source none("");
    EXPECT_EQ(0, s.read(Source::Read, &none));
    EXPECT_EQ("", Str(s));
    EXPECT_TRUE(Sound(&s));
}
