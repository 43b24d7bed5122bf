// Core record operations: capacity, making, appending, cutting, comparing.
#include "bytestr_internal.h"
#include "bytestr_test_util.h"

using namespace bytestr_test;

// Rounding is strict below 2^30: a request that is already a power of two moves to the next one,
// so 8 gives 16 and 16 gives 32. Negative and small requests end at 8. From 2^30 upwards the
// request comes back unchanged, since the next power of two would not fit in an int.
TEST(BytestrCapacity, SnapUpSizeFollowsPowersOfTwoBelowTwoToThe30) {
    struct {
        int in, out;
    } cases[] = {{-5, 8}, {0, 8}, {7, 8}, {8, 16}, {16, 32}, {100, 128},
                 {1073741823, 1073741824}, {1073741824, 1073741824}, {2000000000, 2000000000}};
    for (auto c : cases) EXPECT_EQ(c.out, bytestr_detail::snapUpSize(c.in)) << c.in;
}

TEST(BytestrCapacity, MadeRecordsGetRoundedCapacities) {
    Rec empty(bfromcstr(""));
    EXPECT_EQ(8, empty->mlen);
    EXPECT_EQ(0, empty->slen);
    EXPECT_TRUE(Sound(empty));
    // Content plus its zero byte, rounded up strictly: 7 bytes need 8, which rounds to 16.
    EXPECT_EQ(8, Rec(bfromcstr("123456"))->mlen);
    EXPECT_EQ(16, Rec(bfromcstr("1234567"))->mlen);
    EXPECT_EQ(16, Rec(bfromcstr("12345678"))->mlen);
    // The requested capacity is a minimum and is used as it stands, so 64 does not become 128. In
    // the next check the request of 2 is too small for "ab" and its zero byte, and those 3 bytes
    // round up to 8.
    EXPECT_EQ(64, Rec(bfromcstralloc(64, "ab"))->mlen);
    EXPECT_EQ(8, Rec(bfromcstralloc(2, "ab"))->mlen);
    EXPECT_EQ(8, Rec(blk2bstr("", 0))->mlen);
    EXPECT_EQ(nullptr, bfromcstr(nullptr));
    EXPECT_EQ(nullptr, blk2bstr(nullptr, 3));
    EXPECT_EQ(nullptr, blk2bstr("abc", -1));
}

// Capacity changes only when the request reaches the current one: 5 leaves 64 alone, while 64
// itself doubles to 128. Code that asks for exactly its present capacity must therefore expect the
// buffer to move. Requests of zero or less are errors, even on a valid record.
TEST(BytestrCapacity, BallocGrowsOnlyWhenNeededAndKeepsContent) {
    Rec b(bfromcstralloc(64, "abc"));
    EXPECT_EQ(0, balloc(b, 5));
    EXPECT_EQ(64, b->mlen);
    EXPECT_EQ(0, balloc(b, 64));
    EXPECT_EQ(128, b->mlen);
    EXPECT_EQ("abc", Str(b));
    EXPECT_TRUE(Sound(b));
    EXPECT_EQ(-1, balloc(b, 0));
    EXPECT_EQ(-1, balloc(b, -3));

    // A nearly full buffer is resized in place rather than copied.
    Rec full(bfromcstr("abcdefghijklmn"));  // 14 bytes in 16
    EXPECT_EQ(0, balloc(full, 40));
    EXPECT_EQ(64, full->mlen);
    EXPECT_EQ("abcdefghijklmn", Str(full));
    EXPECT_TRUE(Sound(full));
}

// Unlike balloc, this call does not round and can also shrink. The floor is the content plus its
// zero byte, so asking for 2 with "abcd" stored yields 5.
TEST(BytestrCapacity, BallocminSetsExactCapacity) {
    Rec b(bfromcstralloc(64, "abcd"));
    EXPECT_EQ(0, ballocmin(b, 10));
    EXPECT_EQ(10, b->mlen);
    EXPECT_EQ(0, ballocmin(b, 2));  // not below the content
    EXPECT_EQ(5, b->mlen);
    EXPECT_EQ("abcd", Str(b));
    EXPECT_TRUE(Sound(b));
    EXPECT_EQ(-1, ballocmin(b, 0));
}

TEST(BytestrMaking, CopiesAndSubstrings) {
    // The explicit length keeps the embedded zero byte, which a plain C string would end at.
    // Content of 6 plus the zero byte needs 7, hence the capacity of 8 for the copy.
    Rec zeros(std::string("a\0bcde", 6));
    Rec copy(bstrcpy(zeros));
    EXPECT_EQ(std::string("a\0bcde", 6), Str(copy));
    EXPECT_EQ(8, copy->mlen);

    Rec src(bfromcstr("abcdef"));
    // A negative start uses up part of the length: (-2, 5) loses two bytes and takes three from
    // the beginning, "abc". A length past the end is clipped, and a range with nothing in it still
    // makes a valid empty record, not a null result.
    struct {
        int left, len;
        const char* out;
    } cases[] = {{-2, 5, "abc"}, {4, 10, "ef"}, {7, 2, ""}, {5, 2, "f"}, {0, -1, ""}, {1, 0, ""}, {6, 1, ""}};
    for (auto c : cases) {
        Rec mid(bmidstr(src, c.left, c.len));
        ASSERT_NE(nullptr, mid.b) << c.left << "," << c.len;
        EXPECT_EQ(c.out, Str(mid)) << c.left << "," << c.len;
        EXPECT_TRUE(Sound(mid));
    }
    // A null buffer makes a record invalid even when its length is zero.
    tagbstring bad{nullptr, 8, 0};
    EXPECT_EQ(nullptr, bstrcpy(&bad));
    EXPECT_EQ(nullptr, bmidstr(&bad, 0, 1));
}

TEST(BytestrMaking, CstrConversionReplacesZeroBytes) {
    Rec b(std::string("a\0b", 3));
    // The result is a separate text that the caller must hand to bcstrfree. Zero bytes are
    // replaced because a C string would otherwise stop at the first one.
    char* s = bstr2cstr(b, '?');
    EXPECT_STREQ("a?b", s);
    EXPECT_EQ(0, bcstrfree(s));
    EXPECT_EQ(-1, bcstrfree(nullptr));
}

// Seven bytes and a zero byte fill a buffer of 8 exactly. bcatblk and bcatcstr accept that fit and
// stay at 8, whereas bconcat and bconchar already move on to 16. The content is the same either
// way, only the moment of growth differs.
TEST(BytestrAppend, ConcatGrowsOneStepBeforeBlockAppend) {
    Rec a(bfromcstr("abcdef"));
    ASSERT_EQ(8, a->mlen);
    Rec one(bfromcstr("g"));
    EXPECT_EQ(0, bconcat(a, one));
    EXPECT_EQ(16, a->mlen);

    Rec b(bfromcstr("abcdef"));
    EXPECT_EQ(0, bcatblk(b, reinterpret_cast<const unsigned char*>("g"), 1));
    EXPECT_EQ(8, b->mlen);
    EXPECT_EQ("abcdefg", Str(b));
    EXPECT_TRUE(Sound(b));

    Rec c(bfromcstr("abcdef"));
    EXPECT_EQ(0, bconchar(c, 'g'));
    EXPECT_EQ(16, c->mlen);

    Rec d(bfromcstr("abcdef"));
    EXPECT_EQ(0, bcatcstr(d, "g"));  // fits with its zero byte
    EXPECT_EQ(8, d->mlen);
    EXPECT_EQ(0, bcatcstr(d, "hijklmnop"));
    EXPECT_EQ("abcdefghijklmnop", Str(d));
    EXPECT_TRUE(Sound(d));
}

// Operands that point into the target, with and without growth.
TEST(BytestrAppend, OperandsInsideTheTargetBuffer) {
    Rec a(bfromcstr("ab"));
    EXPECT_EQ(0, bconcat(a, a));
    EXPECT_EQ("abab", Str(a));
    EXPECT_EQ(0, bconcat(a, a));  // 8 bytes in a buffer of 8: grows
    EXPECT_EQ("abababab", Str(a));
    EXPECT_TRUE(Sound(a));

    Rec v(bfromcstr("abcdef"));
    // The view points at "def" inside v. Nine bytes do not fit in 8, so the append has to grow the
    // buffer that the operand is read from. Afterwards the view's pointer may be stale, so it must
    // not be used again.
    tagbstring tail{v->data + 3, -1, 3};
    EXPECT_EQ(0, bconcat(v, &tail));
    EXPECT_EQ("abcdefdef", Str(v));

    Rec blk(bfromcstr("abcdef"));
    EXPECT_EQ(0, bcatblk(blk, blk->data + 1, 5));  // grows while reading its own bytes
    EXPECT_EQ("abcdefbcdef", Str(blk));
    EXPECT_TRUE(Sound(blk));

    Rec txt(bfromcstr("abc"));
    // This append fits without growth, but its first copied byte lands on the zero byte that ends
    // the source text. The length has to be known before writing starts. The next append, "bc"
    // from offset 4, needs 9 bytes and covers the growing case.
    EXPECT_EQ(0, bcatcstr(txt, reinterpret_cast<const char*>(txt->data)));
    EXPECT_EQ("abcabc", Str(txt));
    EXPECT_EQ(0, bcatcstr(txt, reinterpret_cast<const char*>(txt->data + 4)));
    EXPECT_EQ("abcabcbc", Str(txt));
    EXPECT_TRUE(Sound(txt));

    Rec as(bfromcstr("abcdef"));
    tagbstring mid{as->data + 2, -1, 3};
    EXPECT_EQ(0, bassign(as, &mid));
    EXPECT_EQ("cde", Str(as));
    EXPECT_EQ(0, bassign(as, as));
    EXPECT_EQ("cde", Str(as));

    Rec am(bfromcstr("abcdef"));
    EXPECT_EQ(0, bassignmidstr(am, am, 2, 3));
    EXPECT_EQ("cde", Str(am));
    // A start beyond the content is not an error: position 5 in "cde" assigns an empty string and
    // returns 0.
    EXPECT_EQ(0, bassignmidstr(am, am, 5, 1));
    EXPECT_EQ("", Str(am));
    EXPECT_TRUE(Sound(am));
}

TEST(BytestrAppend, TooLongTotalFails) {
    Rec a(bfromcstr("ab"));
    // The view claims far more bytes than its buffer holds, so the call must refuse on the lengths
    // alone, before reading. 2 + (INT_MAX - 1) exceeds an int by one.
    tagbstring huge{a->data, -1, INT_MAX - 1};
    EXPECT_EQ(-1, bconcat(a, &huge));
    EXPECT_EQ(-1, bcatblk(a, a->data, INT_MAX - 1));
    EXPECT_EQ("ab", Str(a));
}

TEST(BytestrRefusals, ReadOnlyAndInvalidTargetsAreLeftAlone) {
    // A writable array, not a literal, so that a stray write would show up in the comparison after
    // the loop. The five targets have capacity -1, capacity 0, no buffer, a negative length, and a
    // length greater than the capacity.
    char text[] = "abc";
    tagbstring ro{reinterpret_cast<unsigned char*>(text), -1, 3};
    tagbstring zero{reinterpret_cast<unsigned char*>(text), 0, 0};
    tagbstring bad{nullptr, 8, 0};
    tagbstring neg{reinterpret_cast<unsigned char*>(text), 8, -1};
    tagbstring malformed{reinterpret_cast<unsigned char*>(text), 2, 3};
    Rec ok(bfromcstr("x"));
    for (tagbstring* t : {&ro, &zero, &bad, &neg, &malformed}) {
        tagbstring before = *t;
        EXPECT_EQ(-1, balloc(t, 20));
        EXPECT_EQ(-1, ballocmin(t, 20));
        EXPECT_EQ(-1, bconcat(t, ok));
        EXPECT_EQ(-1, bconchar(t, 'x'));
        EXPECT_EQ(-1, bcatblk(t, reinterpret_cast<const unsigned char*>("x"), 1));
        EXPECT_EQ(-1, bcatcstr(t, "x"));
        EXPECT_EQ(-1, bassign(t, ok));
        EXPECT_EQ(-1, bassignmidstr(t, ok, 0, 1));
        EXPECT_EQ(-1, btrunc(t, 0));
        EXPECT_EQ(-1, bdelete(t, 0, 1));
        EXPECT_EQ(-1, btoupper(t));
        EXPECT_EQ(-1, btolower(t));
        EXPECT_EQ(-1, bltrimws(t));
        EXPECT_EQ(-1, brtrimws(t));
        EXPECT_EQ(-1, btrimws(t));
        // These buffers live on the stack, so a bdestroy that did not refuse would free memory
        // that was never allocated.
        EXPECT_EQ(-1, bdestroy(t));
        EXPECT_EQ(before.data, t->data);
        EXPECT_EQ(before.mlen, t->mlen);
        EXPECT_EQ(before.slen, t->slen);
    }
    EXPECT_STREQ("abc", text);
    EXPECT_EQ(-1, bconcat(ok, &bad));
    EXPECT_EQ(-1, bassign(ok, &neg));
    EXPECT_EQ(-1, bcatcstr(ok, nullptr));
    EXPECT_EQ(-1, bcatblk(ok, nullptr, 1));
    EXPECT_EQ(-1, bdestroy(nullptr));
    EXPECT_EQ("x", Str(ok));
    // Read-only records are fine as operands.
    EXPECT_EQ(0, bconcat(ok, &ro));
    EXPECT_EQ("xabc", Str(ok));
}

TEST(BytestrCut, DeleteAndTruncate) {
    // Ranges are clipped to the content: (-2, 5) removes only the first three bytes, and a start
    // at the end removes nothing yet succeeds. A range lying wholly before the start, such as (-5,
    // 3), is an error, as is a negative length.
    struct {
        int pos, len;
        const char* out;
    } cases[] = {{-2, 5, "def"}, {1, 2, "adef"}, {3, 10, "abc"}, {6, 1, "abcdef"}, {2, 0, "abcdef"}, {0, 6, ""}};
    for (auto c : cases) {
        Rec b(bfromcstr("abcdef"));
        EXPECT_EQ(0, bdelete(b, c.pos, c.len)) << c.pos << "," << c.len;
        EXPECT_EQ(c.out, Str(b)) << c.pos << "," << c.len;
        EXPECT_TRUE(Sound(b));
    }
    Rec b(bfromcstr("abcdef"));
    EXPECT_EQ(-1, bdelete(b, -5, 3));
    EXPECT_EQ(-1, bdelete(b, 0, -1));
    EXPECT_EQ(0, btrunc(b, 10));
    EXPECT_EQ("abcdef", Str(b));
    EXPECT_EQ(0, btrunc(b, 2));
    EXPECT_EQ("ab", Str(b));
    EXPECT_TRUE(Sound(b));
    EXPECT_EQ(-1, btrunc(b, -1));
}

TEST(BytestrCompare, ThreeWayComparisons) {
    auto R = [](const char* s, size_t n) { return tagbstring{reinterpret_cast<unsigned char*>(const_cast<char*>(s)), -1, static_cast<int>(n)}; };
    tagbstring a0x = R("a\0x", 3), a0y = R("a\0y", 3), ab = R("ab", 2), abc = R("abc", 3),
               hi = R("\x80", 1), a = R("a", 1), B = R("B", 1), ABC = R("ABC", 3), empty = R("", 0);
    EXPECT_EQ(0, bstrcmp(&a0x, &a0y));  // a shared zero byte ends the comparison
    EXPECT_EQ(-1, bstrcmp(&ab, &abc));
    EXPECT_EQ(1, bstrcmp(&abc, &ab));
    EXPECT_LT(bstrcmp(&hi, &a), 0);  // bytes are signed
    EXPECT_EQ(0, bstrcmp(&empty, &empty));
    EXPECT_EQ(0, bstrcmp(&abc, &abc));
    // Raw bytes would put 'B' (66) before 'a' (97), so this holds only if case is folded first.
    EXPECT_LT(bstricmp(&a, &B), 0);
    EXPECT_EQ(0, bstricmp(&abc, &ABC));
    EXPECT_EQ(-99, bstricmp(&ab, &abc));  // follows the longer operand's next byte
    // Here the longer operand's next byte is zero and could not show an order by its value, so the
    // result is 256, larger than a difference of two bytes can be.
    EXPECT_EQ(256, bstricmp(&a0x, &a));
    EXPECT_EQ(0, bstrncmp(&ab, &abc, -1));
    EXPECT_EQ(0, bstrncmp(&ab, &abc, 2));
    EXPECT_EQ(-1, bstrncmp(&ab, &abc, 3));
    EXPECT_EQ(-32768, bstrnicmp(&ab, &abc, -1));
    EXPECT_EQ(0, bstrnicmp(&ab, &ABC, 2));
    EXPECT_EQ(-99, bstrnicmp(&ab, &ABC, 3));

    tagbstring bad{nullptr, 8, 0};
    // -32768 marks invalid operands in the three-way comparisons. It is negative, so callers must
    // test for it before looking at the sign. The equality tests use -1 instead.
    EXPECT_EQ(-32768, bstrcmp(&bad, &a));
    EXPECT_EQ(-32768, bstricmp(&a, &bad));
    EXPECT_EQ(-32768, bstrncmp(&a, &bad, 1));
    EXPECT_EQ(-1, biseq(&bad, &a));
}

TEST(BytestrCompare, EqualityTests) {
    tagbstring a0{reinterpret_cast<unsigned char*>(const_cast<char*>("a\0")), -1, 2};
    tagbstring abc = ViewOf("abc"), ABC = ViewOf("ABC"), abd = ViewOf("abd");
    EXPECT_EQ(1, biseq(&abc, &abc));
    EXPECT_EQ(0, biseq(&abc, &abd));
    EXPECT_EQ(0, biseq(&abc, &ABC));
    EXPECT_EQ(1, biseqcaseless(&abc, &ABC));
    // The record holds two bytes, 'a' and a zero, so it is not equal to the one-byte text even
    // though both look alike as C strings.
    EXPECT_EQ(0, biseqcstr(&a0, "a"));
    EXPECT_EQ(1, biseqcstr(&abc, "abc"));
    EXPECT_EQ(0, biseqcstr(&abc, "abcd"));
    EXPECT_EQ(0, biseqcstr(&abc, "ab"));
    EXPECT_EQ(-1, biseqcstr(&abc, nullptr));
    EXPECT_EQ(1, biseqcstrcaseless(&abc, "AbC"));
    EXPECT_EQ(1, bisstemeqblk(&abc, "ab", 2));
    // A prefix of length zero matches whatever the block contains. A block longer than the record
    // is a plain mismatch, while a null block or a negative length is an error.
    EXPECT_EQ(1, bisstemeqblk(&abc, "zz", 0));
    EXPECT_EQ(0, bisstemeqblk(&abc, "abcd", 4));
    EXPECT_EQ(-1, bisstemeqblk(&abc, nullptr, 1));
    EXPECT_EQ(-1, bisstemeqblk(&abc, "a", -1));
    EXPECT_EQ(1, bisstemeqcaselessblk(&abc, "AB", 2));
}

TEST(BytestrCase, TrimAndCase) {
    struct {
        const char* in;
        const char* both;
        const char* left;
        const char* right;
    } cases[] = {{" \t ", "", "", ""}, {" a b ", "a b", "a b ", " a b"}, {"x", "x", "x", "x"},
                 {"\r\n\vx\f", "x", "x\f", "\r\n\vx"}};
    for (auto c : cases) {
        // Trimming works in place, so each variant needs its own copy of the input.
        Rec b(bfromcstr(c.in)), l(bfromcstr(c.in)), r(bfromcstr(c.in));
        EXPECT_EQ(0, btrimws(b));
        EXPECT_EQ(0, bltrimws(l));
        EXPECT_EQ(0, brtrimws(r));
        EXPECT_EQ(c.both, Str(b));
        EXPECT_EQ(c.left, Str(l));
        EXPECT_EQ(c.right, Str(r));
        EXPECT_TRUE(Sound(b) && Sound(l) && Sound(r));
    }
    Rec b(bfromcstr("aBc1"));
    EXPECT_EQ(0, btoupper(b));
    EXPECT_EQ("ABC1", Str(b));
    EXPECT_EQ(0, btolower(b));
    EXPECT_EQ("abc1", Str(b));
}
