// Searches, character sets and in-place edits of records.
#include "bytestr_internal.h"
#include "bytestr_test_util.h"

#include <random>

using namespace bytestr_test;

// Each row gives the expected start for a forward and a backward search from the same pos. The
// exact and the caseless functions must agree on it, since the rows match in case.
TEST(BytestrSearch, ForwardAndBackwardSearches) {
    struct {
        const char* hay;
        const char* needle;
        int pos, fwd, back;
    } cases[] = {
        {"aab", "ab", 0, 1, -1},    {"aaab", "ab", 0, 2, -1},  {"abc", "c", 3, -1, 2},
        {"abc", "", 3, 3, 3},       {"abc", "", 4, -1, -1},    {"abcab", "ab", 1, 3, 0},
        {"abcab", "ab", 4, -1, 3},  {"abcab", "ab", 10, -1, -1}, {"abcab", "ab", 5, -1, 3},
        {"abcab", "ab", 2, 3, 0},   {"abc", "abcd", 0, -1, -1}, {"abc", "abc", 0, 0, 0},
        {"abc", "b", -1, -1, -1},   {"xyzxyz", "yz", 5, -1, 4},
    };
    // At pos 5 in "abcab" the forward search has no room left, while the backward one steps back
    // to 3. An empty needle matches at 3 in "abc" but not at 4, which is past the end.
    for (auto c : cases) {
        tagbstring h = ViewOf(c.hay), n = ViewOf(c.needle);
        EXPECT_EQ(c.fwd, binstr(&h, c.pos, &n)) << c.hay << " / " << c.needle << " @" << c.pos;
        EXPECT_EQ(c.back, binstrr(&h, c.pos, &n)) << c.hay << " / " << c.needle << " @" << c.pos;
        EXPECT_EQ(c.fwd, binstrcaseless(&h, c.pos, &n));
        EXPECT_EQ(c.back, binstrrcaseless(&h, c.pos, &n));
    }
    tagbstring h = ViewOf("xABc"), n = ViewOf("ab");
    EXPECT_EQ(1, binstrcaseless(&h, 0, &n));
    EXPECT_EQ(-1, binstr(&h, 0, &n));
    // Position 4 is the end of the text. The search begins at 2, the last start with room for two
    // bytes, and finds the match at 1.
    EXPECT_EQ(1, binstrrcaseless(&h, 4, &n));
    // A record without data must be turned down before any byte is read.
    tagbstring bad{nullptr, 1, 0};
    EXPECT_EQ(-1, binstr(&bad, 0, &n));
}

// The forward search against std::string::find over many random texts of a
// small alphabet, where partial matches are frequent.
TEST(BytestrSearch, ForwardSearchAgreesWithStdFind) {
    // The fixed seed gives the same texts on each run, so the index printed on a failure leads
    // back to the same case.
    std::mt19937 rng(7);
    auto text = [&](int maxLen) {
        std::string s(rng() % maxLen, 'a');
        // Zero bytes are part of the alphabet, so a search that stopped at a terminator instead of
        // using the record's length would disagree with std::string.
        for (char& c : s) c = "ab\0"[rng() % 3];
        return s;
    };
    for (int i = 0; i < 3000; ++i) {
        std::string hay = text(40), needle = text(5);
        // Reaches from 0 to one past the end, so the end itself and the first invalid position
        // both occur.
        int pos = static_cast<int>(rng() % (hay.size() + 2));
        tagbstring h{reinterpret_cast<unsigned char*>(hay.data()), -1, static_cast<int>(hay.size())};
        tagbstring n{reinterpret_cast<unsigned char*>(needle.data()), -1, static_cast<int>(needle.size())};
        size_t want = pos <= static_cast<int>(hay.size()) ? hay.find(needle, pos) : std::string::npos;
        int expected = want == std::string::npos ? -1 : static_cast<int>(want);
        ASSERT_EQ(expected, binstr(&h, pos, &n)) << i;
        // rfind accepts a position past the end and searches from the end, whereas binstrr returns
        // -1 there, so the two are compared only within range.
        if (pos <= static_cast<int>(hay.size())) {
            size_t back = hay.rfind(needle, pos);
            ASSERT_EQ(back == std::string::npos ? -1 : static_cast<int>(back), binstrr(&h, pos, &n)) << i;
        }
    }
}

TEST(BytestrSearch, BytesAndSets) {
    tagbstring hello = ViewOf("hello"), lo = ViewOf("lo"), he = ViewOf("he"), l = ViewOf("l"), none = ViewOf("");
    EXPECT_EQ(2, binchr(&hello, 0, &lo));
    EXPECT_EQ(2, bninchr(&hello, 0, &he));
    // For the backward set searches 5, the length, is a valid start meaning the last byte, while 6
    // further down is refused.
    EXPECT_EQ(3, binchrr(&hello, 5, &l));
    EXPECT_EQ(4, bninchrr(&hello, 5, &l));
    // Bytes 3 and 2 are both 'l', so the first byte outside the set is 'e' at 1.
    EXPECT_EQ(1, bninchrr(&hello, 3, &l));
    EXPECT_EQ(-1, binchr(&hello, 0, &none));
    // Each byte lies outside an empty set, yet the inverted search also reports -1, because an
    // empty set counts as an error.
    EXPECT_EQ(-1, bninchr(&hello, 0, &none));
    EXPECT_EQ(-1, binchrr(&hello, 5, &none));
    EXPECT_EQ(-1, binchr(&hello, 5, &lo));
    EXPECT_EQ(-1, binchr(&hello, -1, &lo));
    EXPECT_EQ(-1, binchrr(&hello, 6, &lo));
    EXPECT_EQ(2, bstrchrp(&hello, 'l', 0));
    EXPECT_EQ(2, bstrchrp(&hello, 'l' + 256, 0));  // only the low byte counts
    EXPECT_EQ(3, bstrrchrp(&hello, 'l', 4));
    EXPECT_EQ(-1, bstrchrp(&hello, 'l', 5));
    EXPECT_EQ(-1, bstrrchrp(&hello, 'h', -1));
}

TEST(BytestrEdit, OverwriteInsertReplace) {
    Rec b(bfromcstr("ab"));
    tagbstring X = ViewOf("X");
    // Position 4 lies two bytes past the end, so two fill bytes come before the "X".
    EXPECT_EQ(0, bsetstr(b, 4, &X, '.'));
    EXPECT_EQ("ab..X", Str(b));
    Rec p(bfromcstr("ab"));
    // With a null operand the record is only padded up to pos.
    EXPECT_EQ(0, bsetstr(p, 4, nullptr, '.'));
    EXPECT_EQ("ab..", Str(p));
    EXPECT_EQ(0, bsetstr(p, 1, &X, '.'));
    EXPECT_EQ("aX..", Str(p));
    EXPECT_EQ(-1, bsetstr(p, -1, &X, '.'));

    Rec i1(bfromcstr("ab")), i2(bfromcstr("ab")), i3(bfromcstr("ab"));
    EXPECT_EQ(0, binsert(i1, 4, &X, '-'));
    EXPECT_EQ("ab--X", Str(i1));
    EXPECT_EQ(0, binsert(i2, 1, &X, '-'));
    EXPECT_EQ("aXb", Str(i2));
    // Inserting exactly at the end needs no fill and appends.
    EXPECT_EQ(0, binsert(i3, 2, &X, '-'));
    EXPECT_EQ("abX", Str(i3));

    Rec c1(bfromcstr("ab")), c2(bfromcstr("ab"));
    EXPECT_EQ(0, binsertch(c1, 1, 2, '*'));
    EXPECT_EQ("a**b", Str(c1));
    // One gap byte and two inserted bytes, all of the same fill value.
    EXPECT_EQ(0, binsertch(c2, 3, 2, '*'));
    EXPECT_EQ("ab***", Str(c2));
    EXPECT_EQ(-1, binsertch(c2, 0, -1, '*'));

    // The rows cover a longer replacement, a range running past the end, a shorter replacement
    // with a tail, a pure insertion, a start past the end and a deletion.
    struct {
        int pos, len;
        const char* with;
        const char* out;
    } cases[] = {{1, 2, "XYZ", "aXYZdef"}, {4, 5, "Q", "abcdQ"}, {1, 4, "Q", "aQf"},
                 {0, 0, "Q", "Qabcdef"}, {8, 1, "Q", "abcdef  Q"}, {2, 2, "", "abef"}};
    for (auto c : cases) {
        Rec r(bfromcstr("abcdef"));
        tagbstring w = ViewOf(c.with);
        EXPECT_EQ(0, breplace(r, c.pos, c.len, &w, ' ')) << c.pos << "," << c.len;
        EXPECT_EQ(c.out, Str(r)) << c.pos << "," << c.len;
        EXPECT_TRUE(Sound(r));
    }
    Rec r(bfromcstr("abcdef"));
    EXPECT_EQ(-1, breplace(r, -1, 1, &X, ' '));
    // 1 + INT_MAX does not fit an int, so the call must be refused, and the check after it shows
    // that the text is unchanged.
    EXPECT_EQ(-1, breplace(r, 1, INT_MAX, &X, ' '));
    EXPECT_EQ("abcdef", Str(r));
}

// Edits whose operand is the target itself or a view of its buffer.
TEST(BytestrEdit, OperandsInsideTheTarget) {
    Rec s(bfromcstr("abcdef"));
    // The source is the old "abcdef", although writing at 3 changes the very bytes being copied.
    EXPECT_EQ(0, bsetstr(s, 3, s, '.'));
    EXPECT_EQ("abcabcdef", Str(s));

    Rec i(bfromcstr("abcdef"));
    EXPECT_EQ(0, binsert(i, 1, i, '.'));
    EXPECT_EQ("aabcdefbcdef", Str(i));
    EXPECT_TRUE(Sound(i));

    Rec v(bfromcstr("abcdef"));
    // The view covers "ef". Inserting at 0 shifts the text up by two, after which the same
    // addresses would hold "cd" if the buffer stayed in place, so the result shows that the
    // operand was copied first.
    tagbstring tail{v->data + 4, -1, 2};
    EXPECT_EQ(0, binsert(v, 0, &tail, '.'));
    EXPECT_EQ("efabcdef", Str(v));

    Rec r(bfromcstr("abcdef"));
    EXPECT_EQ(0, breplace(r, 1, 1, r, '.'));
    EXPECT_EQ("aabcdefcdef", Str(r));
    Rec r2(bfromcstr("abc"));
    // Takes the path where the range reaches the end. The new end is 1 plus the old length 3,
    // which gives "aabc".
    EXPECT_EQ(0, breplace(r2, 1, 10, r2, '.'));
    EXPECT_EQ("aabc", Str(r2));
    Rec r3(bfromcstr("abcdefgh"));
    tagbstring head{r3->data, -1, 3};
    // The operand is a view of the front, and the tail "gh" has to move up by one to make room.
    EXPECT_EQ(0, breplace(r3, 4, 2, &head, '.'));
    EXPECT_EQ("abcdabcgh", Str(r3));
    EXPECT_TRUE(Sound(r3));
}

// The rows cover the shrinking, equal-length and growing paths, an empty replacement, a start
// inside the text, and a start past the end, which succeeds without a change.
TEST(BytestrFindReplace, ShrinkEqualAndGrow) {
    struct {
        const char* in;
        const char* find;
        const char* repl;
        int pos;
        const char* out;
    } cases[] = {
        {"aaaa", "aa", "b", 0, "bb"},
        {"aaaa", "a", "xyz", 0, "xyzxyzxyzxyz"},
        {"aaaa", "a", "a", 0, "aaaa"},
        {"aaaa", "a", "b", 2, "aabb"},
        {"aaaa", "a", "b", 9, "aaaa"},
        {"abcabc", "bc", "", 0, "aa"},
        {"xabcx", "abc", "Q", 0, "xQx"},
        {"abab", "ab", "ba", 0, "baba"},
        {"no match", "zz", "y", 0, "no match"},
    };
    for (auto c : cases) {
        Rec b(bfromcstr(c.in));
        tagbstring f = ViewOf(c.find), r = ViewOf(c.repl);
        EXPECT_EQ(0, bfindreplace(b, &f, &r, c.pos)) << c.in << " " << c.find << "->" << c.repl;
        EXPECT_EQ(c.out, Str(b)) << c.in << " " << c.find << "->" << c.repl;
        EXPECT_TRUE(Sound(b));
    }
    Rec b(bfromcstr("aXbxc"));
    tagbstring f = ViewOf("x"), r = ViewOf("--");
    // Both "X" and "x" match, and the replacement goes in as given.
    EXPECT_EQ(0, bfindreplacecaseless(b, &f, &r, 0));
    EXPECT_EQ("a--b--c", Str(b));

    tagbstring empty = ViewOf("");
    EXPECT_EQ(-1, bfindreplace(b, &empty, &r, 0));
    EXPECT_EQ(-1, bfindreplace(b, &f, &r, -1));
    // A view has no capacity of its own to write into, so it is refused as a target.
    tagbstring ro = ViewOf("xx");
    EXPECT_EQ(-1, bfindreplace(&ro, &f, &r, 0));
}

TEST(BytestrFindReplace, FindOrReplacementInsideTheTarget) {
    Rec same(bfromcstr("ab"));
    // Target, find text and replacement are one record, so both operands have to be copied before
    // the first write.
    EXPECT_EQ(0, bfindreplace(same, same, same, 0));
    EXPECT_EQ("ab", Str(same));

    Rec grow(bfromcstr("abab"));
    tagbstring a{grow->data, -1, 1};
    EXPECT_EQ(0, bfindreplace(grow, &a, grow, 0));  // each 'a' becomes the whole old text
    EXPECT_EQ("ababbababb", Str(grow));
    EXPECT_TRUE(Sound(grow));

    Rec shrink(bfromcstr("xyxyxy"));
    // After the first replacement the bytes under xy would read "yy". Without a copy the later
    // matches would be missed.
    tagbstring xy{shrink->data, -1, 2}, y{shrink->data + 1, -1, 1};
    EXPECT_EQ(0, bfindreplace(shrink, &xy, &y, 0));
    EXPECT_EQ("yyy", Str(shrink));
}

// More occurrences than the position list holds without the heap, checked
// against a plain replacement over std::string.
TEST(BytestrFindReplace, ManyOccurrencesAgreeWithPlainReplacement) {
    // The reference result: it builds a new string and also resumes behind each match, so
    // overlapping matches are treated the same way.
    auto plain = [](std::string s, const std::string& f, const std::string& r) {
        std::string out;
        size_t p = 0, i;
        while ((i = s.find(f, p)) != std::string::npos) {
            out += s.substr(p, i - p) + r;
            p = i + f.size();
        }
        return out + s.substr(p);
    };
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        std::string in(rng() % 300, 'a');
        for (char& c : in) c = "abc"[rng() % 3];
        // Find texts have 1 to 3 bytes and replacements 0 to 4, so shrinking, equal and growing
        // cases all come up.
        std::string f(1 + rng() % 3, 'a'), r(rng() % 5, 'z');
        for (char& c : f) c = "ab"[rng() % 2];
        Rec b(in);
        tagbstring fv{reinterpret_cast<unsigned char*>(f.data()), -1, static_cast<int>(f.size())};
        tagbstring rv{reinterpret_cast<unsigned char*>(r.data()), -1, static_cast<int>(r.size())};
        ASSERT_EQ(0, bfindreplace(b, &fv, &rv, 0));
        ASSERT_EQ(plain(in, f, r), Str(b)) << in << " " << f << "->" << r;
        ASSERT_TRUE(Sound(b));
    }
    // With 100 matches the position list leaves its 32 stack slots and doubles twice, to 64 and
    // then 128. The replacement contains "q" itself, so a search that returned to replaced text
    // would give a different result.
    Rec hundred(std::string(100, 'q'));
    tagbstring q = ViewOf("q"), qq = ViewOf("qQ");
    EXPECT_EQ(0, bfindreplace(hundred, &q, &qq, 0));
    std::string want;
    for (int i = 0; i < 100; ++i) want += "qQ";
    EXPECT_EQ(want, Str(hundred));
}

TEST(BytestrPattern, RepeatsTheContent) {
    struct {
        const char* in;
        int len;
        // The rows repeat with a partial last copy, cut the text, repeat a single byte, and empty
        // the record. A null out means that the expected text is built in the loop below.
        const char* out;
    } cases[] = {{"abc", 7, "abcabca"}, {"abc", 2, "ab"}, {"x", 3, "xxx"}, {"abc", 0, ""}, {"ab", 40, nullptr}};
    for (auto c : cases) {
        Rec b(bfromcstr(c.in));
        EXPECT_EQ(0, bpattern(b, c.len));
        std::string want;
        if (c.out) {
            want = c.out;
        } else {
            while (static_cast<int>(want.size()) < c.len) want += c.in;
        }
        EXPECT_EQ(want, Str(b));
        EXPECT_TRUE(Sound(b));
    }
    Rec empty(bfromcstr(""));
    // There is no content to repeat, so a positive length fails.
    EXPECT_EQ(-1, bpattern(empty, 3));
    Rec b(bfromcstr("ab"));
    EXPECT_EQ(-1, bpattern(b, -1));
}
