// Callback readers and the buffered stream reader.
#include "bytestr_test_util.h"

using namespace bytestr_test;

namespace {

// An open stream over a Source, closed at the end of the test.
struct Stream {
    // Has to stand before s: members are initialised in the order of declaration, and opening the
    // stream takes the address of src.
    Source src;
    bStream* s;
    explicit Stream(std::string bytes, size_t chunk = static_cast<size_t>(-1))
        : src(std::move(bytes), chunk), s(bsopen(Source::Read, &src)) {}
    ~Stream() { bsclose(s); }
    // Lets the tests pass the wrapper wherever a bStream* is expected.
    operator bStream*() const { return s; }
};

}  // namespace

TEST(BytestrReaders, BlockReadStopsAtTheFirstShortRead) {
    Source ten(std::string(100, 'x'), 10);
    Rec b(bfromcstr("ab"));
    EXPECT_EQ(0, breada(b, Source::Read, &ten));
    EXPECT_EQ(1, ten.reads);  // 10 bytes is fewer than the 16 asked
    EXPECT_EQ("ab" + std::string(10, 'x'), Str(b));

    std::string big(5000, 'y');
    // A different last byte shows up a result that lost or misplaced its tail.
    big[4999] = 'z';
    Source whole(big);
    // The length aimed at grows from 16 to 1024 by doubling and then to 2048, 3072, 4096 and 5120.
    // The last read asks for 1024 and gets 904, which ends the loop at 5000 bytes.
    Rec r(bread(Source::Read, &whole));
    ASSERT_NE(nullptr, r.b);
    EXPECT_EQ(big, Str(r));
    EXPECT_TRUE(Sound(r));
    EXPECT_EQ(nullptr, bread(nullptr, &whole));

    Source empty("");
    Rec e(bread(Source::Read, &empty));
    // An empty source gives an empty string; null is kept for failures.
    ASSERT_NE(nullptr, e.b);
    EXPECT_EQ("", Str(e));
}

TEST(BytestrReaders, CallbackReportingMoreThanAskedCountsAsTheEnd) {
    // The largest size_t exceeds whatever count was asked for, so the reader has to ignore it
    // instead of adding it to the length.
    auto liar = [](void*, size_t, size_t, void*) -> size_t { return static_cast<size_t>(-1); };
    Rec b(bfromcstr("ab"));
    EXPECT_EQ(0, breada(b, liar, nullptr));
    EXPECT_EQ("ab", Str(b));
    EXPECT_TRUE(Sound(b));

    bStream* s = bsopen(liar, nullptr);
    Rec r(bfromcstr(""));
    // The stream treats the report as the end, and as no byte was read the line read fails.
    EXPECT_EQ(-1, bsreadln(r, s, '\n'));
    EXPECT_EQ(1, bseof(s));
    bsclose(s);
}

TEST(BytestrReaders, ByteReads) {
    Source src("ab:cd");
    Rec line(bgets(Source::Getc, &src, ':'));
    ASSERT_NE(nullptr, line.b);
    EXPECT_EQ("ab:", Str(line));
    EXPECT_EQ(3u, src.pos);  // 'cd' left unread
    // No further colon follows, so the end of the source closes this read and the text counts as a
    // result.
    Rec rest(bgets(Source::Getc, &src, ':'));
    EXPECT_EQ("cd", Str(rest));
    EXPECT_EQ(nullptr, bgets(Source::Getc, &src, ':'));

    Rec b(bfromcstr("old"));
    // 1 marks the end with nothing read. The old text is gone all the same, since this form starts
    // from length 0.
    EXPECT_EQ(1, bassigngets(b, Source::Getc, &src, ':'));
    EXPECT_EQ("", Str(b));

    Source more("xy\nz");
    Rec a(bfromcstr("pre-"));
    EXPECT_EQ(0, bgetsa(a, Source::Getc, &more, '\n'));
    EXPECT_EQ("pre-xy\n", Str(a));
    EXPECT_EQ(0, bgetsa(a, Source::Getc, &more, '\n'));
    EXPECT_EQ("pre-xy\nz", Str(a));
    EXPECT_EQ(0, bgetsa(a, Source::Getc, &more, '\n'));  // nothing read, but not empty
    EXPECT_TRUE(Sound(a));

    // The literal is cut after the escape because the letter b is itself a hex digit and would be
    // drawn into it.
    Source high("a\xe9" "b\x80" "c");
    // The terminator is a negative char where char is signed and must still match the byte read as
    // 128.
    Rec h(bgets(Source::Getc, &high, '\x80'));
    EXPECT_EQ("a\xe9" "b\x80", Str(h));

    Source longer(std::string(1000, 'k'));
    Rec grown(bfromcstr(""));
    EXPECT_EQ(0, bassigngets(grown, Source::Getc, &longer, '\n'));
    EXPECT_EQ(std::string(1000, 'k'), Str(grown));
    EXPECT_TRUE(Sound(grown));

    tagbstring ro = ViewOf("x");
    EXPECT_EQ(-1, bassigngets(&ro, Source::Getc, &src, ':'));
    EXPECT_EQ(-1, bgetsa(grown, nullptr, &src, ':'));
}

TEST(BytestrStream, OpenLengthAndClose) {
    Source src("abc");
    bStream* s = bsopen(Source::Read, &src);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1024, bsbufflength(s, 0));
    // Asked twice to show that a size of 0 changes nothing.
    EXPECT_EQ(1024, bsbufflength(s, 0));
    EXPECT_EQ(-1, bsbufflength(s, -1));
    // The call returns the old size; the new one shows only in the next query.
    EXPECT_EQ(1024, bsbufflength(s, 64));
    EXPECT_EQ(64, bsbufflength(s, 0));
    // Closing gives back the parm the stream was opened with.
    EXPECT_EQ(&src, bsclose(s));
    EXPECT_EQ(nullptr, bsopen(nullptr, &src));
    EXPECT_EQ(nullptr, bsclose(nullptr));
    EXPECT_EQ(-1, bseof(nullptr));
    EXPECT_EQ(-1, bsbufflength(nullptr, 0));
}

TEST(BytestrStream, LinesAndEnd) {
    // With blocks of 2 the source arrives as "ab", "\nc" and "d", so the newline opens a block and
    // the "c" behind it has to wait in the buffer for the next line.
    for (size_t chunk : {size_t(1), size_t(2), size_t(1000)}) {
        Stream s("ab\ncd", chunk);
        Rec r(bfromcstr("junk"));
        EXPECT_EQ(0, bseof(s));
        EXPECT_EQ(0, bsreadln(r, s, '\n'));
        EXPECT_EQ("ab\n", Str(r)) << chunk;
        EXPECT_EQ(0, bsreadln(r, s, '\n'));
        EXPECT_EQ("cd", Str(r)) << chunk;
        // The string is emptied before the read, which is why it is empty after this failure.
        EXPECT_EQ(-1, bsreadln(r, s, '\n'));
        EXPECT_EQ("", Str(r));
        EXPECT_EQ(1, bseof(s));
        EXPECT_TRUE(Sound(r));
    }
    Stream empty("");
    Rec r(bfromcstr(""));
    // The end is not known before a read has come back empty, even for an empty source.
    EXPECT_EQ(0, bseof(empty));
    EXPECT_EQ(-1, bsreadln(r, empty, '\n'));
    EXPECT_EQ(1, bseof(empty));
}

TEST(BytestrStream, LongLineAndAppend) {
    std::string line(5000, 'q');
    Stream s(line + "\nrest");
    Rec r(bfromcstr(""));
    // At the default read size of 1024 the line spans five blocks. The fifth holds 904 letters,
    // the newline and "rest", and those last 4 bytes return to the stream's buffer.
    EXPECT_EQ(0, bsreadln(r, s, '\n'));
    EXPECT_EQ(line + "\n", Str(r));
    EXPECT_TRUE(Sound(r));
    // Appends the buffered "rest" behind the first line; the source is at its end, but bytes were
    // added, so this is 0.
    EXPECT_EQ(0, bsreadlna(r, s, '\n'));
    EXPECT_EQ(line + "\nrest", Str(r));

    Stream high("x\xe9y\xe9z");
    Rec h(bfromcstr(""));
    // A terminator above 127 must match as a byte, whatever the sign of char.
    EXPECT_EQ(0, bsreadln(h, high, '\xe9'));
    EXPECT_EQ("x\xe9", Str(h));
}

TEST(BytestrStream, LinesEndingAtAnyByteOfASet) {
    for (size_t chunk : {size_t(1), size_t(1000)}) {
        Stream s("a;b,c", chunk);
        Rec r(bfromcstr(""));
        tagbstring set = ViewOf(",;");
        EXPECT_EQ(0, bsreadlns(r, s, &set));
        EXPECT_EQ("a;", Str(r));
        EXPECT_EQ(0, bsreadlns(r, s, &set));
        EXPECT_EQ("b,", Str(r));
        EXPECT_EQ(0, bsreadlns(r, s, &set));
        EXPECT_EQ("c", Str(r));
        EXPECT_EQ(-1, bsreadlns(r, s, &set));
    }
    Stream one("a;b");
    Rec r(bfromcstr(""));
    tagbstring semi = ViewOf(";"), empty = ViewOf("");
    // A set of one byte takes the single-terminator path and must give the same kind of line.
    EXPECT_EQ(0, bsreadlnsa(r, one, &semi));
    EXPECT_EQ("a;", Str(r));
    // An empty set has no byte that could end a line and is refused.
    EXPECT_EQ(-1, bsreadlns(r, one, &empty));
    EXPECT_EQ(-1, bsreadlns(r, one, nullptr));

    // The set lies in the result's own buffer, which the read empties first.
    Stream own("a;b,c");
    Rec target(bfromcstr(";,x"));
    // Views the first two bytes of target, so the set is ";," and the "x" is not part of it.
    tagbstring set{target->data, -1, 2};
    EXPECT_EQ(0, bsreadlns(target, own, &set));
    EXPECT_EQ("a;", Str(target));
}

TEST(BytestrStream, CountedReads) {
    {
        Stream s("abcdef");
        Rec r(bfromcstr(""));
        EXPECT_EQ(0, bsread(r, s, 3));
        EXPECT_EQ("abc", Str(r));
        EXPECT_EQ(0, bsread(r, s, 3));
        EXPECT_EQ("def", Str(r));
        EXPECT_EQ(-1, bsread(r, s, 3));
        EXPECT_EQ(1, bseof(s));
    }
    // Counts larger than the result's room go through the stream's buffer,
    // which keeps reading until the count is met.
    {
        // The source gives at most 100 bytes per read, so it takes 25 reads to reach 2500, and the
        // other 500 bytes stay in the source.
        Stream s(std::string(3000, 'm'), 100);
        Rec r(bfromcstr(""));
        EXPECT_EQ(0, bsread(r, s, 2500));
        EXPECT_EQ(std::string(2500, 'm'), Str(r));
        EXPECT_TRUE(Sound(r));
    }
    Stream s("abcdef");
    Rec r(bfromcstr("x"));
    // A count of 0 is refused before r is emptied, so the "x" is still there for the append below.
    EXPECT_EQ(-1, bsread(r, s, 0));
    EXPECT_EQ(0, bsreada(r, s, 4));
    EXPECT_EQ("xabcd", Str(r));
    EXPECT_EQ(0, bsreada(r, s, 10));  // fewer at the end
    EXPECT_EQ("xabcdef", Str(r));
    EXPECT_TRUE(Sound(r));
    tagbstring ro = ViewOf("x");
    EXPECT_EQ(-1, bsreada(&ro, s, 1));
    EXPECT_EQ(-1, bsreada(r, nullptr, 1));
}

TEST(BytestrStream, UnreadAndPeek) {
    Stream s("ab\ncdef");
    Rec r(bfromcstr(""));
    ASSERT_EQ(0, bsreadln(r, s, '\n'));  // leaves 'cdef' buffered
    tagbstring xy = ViewOf("xy");
    EXPECT_EQ(0, bsunread(s, &xy));
    Rec p(bfromcstr("old"));
    EXPECT_EQ(0, bspeek(p, s));
    EXPECT_EQ("xycdef", Str(p));
    // Pushed-back bytes are delivered first, which leaves "cdef" in the buffer for the next step.
    EXPECT_EQ(0, bsread(r, s, 2));
    EXPECT_EQ("xy", Str(r));

    // A view of the stream's own buffer.
    bStream* raw = s;
    // Covers "cd" at the front of the buffer. The insertion moves these bytes while it reads them,
    // and they must still arrive unchanged in front.
    tagbstring own{raw->buff->data, -1, 2};
    EXPECT_EQ(0, bsunread(s, &own));
    EXPECT_EQ(0, bspeek(p, s));
    EXPECT_EQ("cdcdef", Str(p));

    // Bytes pushed back after the end are still delivered.
    EXPECT_EQ(0, bsread(r, s, 100));
    EXPECT_EQ(-1, bsread(r, s, 1));
    EXPECT_EQ(1, bseof(s));
    EXPECT_EQ(0, bsunread(s, &xy));
    // The source is still at its end, but with bytes waiting in the buffer the stream is not.
    EXPECT_EQ(0, bseof(s));
    EXPECT_EQ(0, bsreadln(r, s, '\n'));
    EXPECT_EQ("xy", Str(r));
    EXPECT_EQ(-1, bsunread(nullptr, &xy));
    EXPECT_EQ(-1, bspeek(r, nullptr));
}
