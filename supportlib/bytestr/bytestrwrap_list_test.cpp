// CBStringList splits, list joins, CBStream and the standard-stream operators.
#include "bytestr_test_util.h"

#include <sstream>
#include <vector>

using namespace bytestr_test;
using ByteStr::CBStream;
using ByteStr::CBString;
using ByteStr::CBStringList;

namespace {

// Flattens a list to standard strings, so one EXPECT_EQ checks the number, order and content of
// its entries together.
std::vector<std::string> Entries(const CBStringList& l) {
    std::vector<std::string> out;
    for (const CBString& s : l) out.push_back(Str(s));
    return out;
}

using V = std::vector<std::string>;

CBStringList ListOf(std::initializer_list<const char*> items) {
    CBStringList l;
    for (const char* s : items) l.push_back(CBString(s));
    return l;
}

}  // namespace

TEST(CBStringListJoin, ConstructorsAndJoin) {
    CBStringList abc = ListOf({"a", "b", "c"}), none;
    // Separators stand between entries only: three entries take two, and none leads or trails.
    EXPECT_EQ("a,b,c", Str(CBString(abc, ',')));
    EXPECT_EQ("a,b,c", Str(CBString(abc, static_cast<unsigned char>(','))));
    EXPECT_EQ("a, b, c", Str(CBString(abc, CBString(", "))));
    EXPECT_EQ("abc", Str(CBString(abc)));
    // Joining no entries still yields a well-formed string: mlen 1 is the room for the zero byte.
    CBString empty(none, ',');
    EXPECT_EQ("", Str(empty));
    EXPECT_TRUE(Sound(&empty));
    EXPECT_EQ(1, empty.mlen);

    CBString s("old");
    // A join replaces the target's content, so "old" is gone and each join below starts afresh.
    // Joining the empty list clears the target too.
    s.join(abc, CBString("--"));
    EXPECT_EQ("a--b--c", Str(s));
    s.join(abc, ';');
    EXPECT_EQ("a;b;c", Str(s));
    s.join(abc);
    EXPECT_EQ("abc", Str(s));
    s.join(none, ',');
    EXPECT_EQ("", Str(s));
    EXPECT_TRUE(Sound(&s));

    CBString p("keep");
    p.writeprotect();
    ExpectThrow("CBString::Write protection error", [&] { p.join(abc, ','); });
    EXPECT_EQ("keep", Str(p));
}

// Joins into a string that is also the separator or one of the entries.
TEST(CBStringListJoin, TargetIsSeparatorOrEntry) {
    CBStringList l = ListOf({"x", "y", "z"});
    CBString sep("+");
    // The separator is needed for both gaps, so its "+" must outlive the first write to the
    // target.
    sep.join(l, sep);
    EXPECT_EQ("x+y+z", Str(sep));

    // Entry 1 supplies the middle "y" and receives the result, so its old byte must be read before
    // it is overwritten. The other entries stay as they were.
    l[1].join(l, '/');
    EXPECT_EQ("x/y/z", Str(l[1]));
    EXPECT_EQ((V{"x", "x/y/z", "z"}), Entries(l));
}

TEST(CBStringListSplit, RecordSplits) {
    CBStringList l;
    // Two separators make three entries; the trailing one leaves an empty entry at the end.
    l.split(CBString("a,b,"), ',');
    EXPECT_EQ((V{"a", "b", ""}), Entries(l));
    l.split(CBString(""), ',');
    EXPECT_EQ((V{"a", "b", "", ""}), Entries(l));  // appends, never clears

    CBStringList sets;
    // The string is a set of single bytes: the space and the semicolon each split by themselves,
    // unlike splitstr below, which matches its separator as a whole.
    sets.split(CBString("a b;c"), CBString(" ;"));
    sets.split(CBString("d;e"), CBString(";"));
    EXPECT_EQ((V{"a", "b", "c", "d", "e"}), Entries(sets));
    ExpectThrow("CBString::Null splitstring failure", [&] { sets.split(CBString("x"), CBString("")); });

    CBStringList strs;
    // The two adjacent separators enclose an empty entry, which is kept.
    strs.splitstr(CBString("xABABz"), CBString("AB"));
    EXPECT_EQ((V{"x", "", "z"}), Entries(strs));
    CBStringList bytes;
    // An empty separator cuts the text into single bytes, so the empty text in the next call adds
    // nothing.
    bytes.splitstr(CBString("abc"), CBString(""));
    bytes.splitstr(CBString(""), CBString(""));
    EXPECT_EQ((V{"a", "b", "c"}), Entries(bytes));
    CBStringList one;
    one.splitstr(CBString("a-b"), CBString("-"));
    EXPECT_EQ((V{"a", "b"}), Entries(one));
}

// Splitting one of the list's own entries while the list grows under it.
TEST(CBStringListSplit, SourceIsAnEntryOfTheList) {
    CBStringList l = ListOf({"p,q,r,s,t,u,v,w,x,y,z"});
    // The list gains eleven entries while l[0] is being read. If that growth moves the entries, a
    // reference to the source no longer holds, so the split can't rely on it. One old entry and
    // eleven new ones make 12, with "p" at index 1 and "z" at 11.
    l.split(l[0], ',');
    ASSERT_EQ(12u, l.size());
    EXPECT_EQ("p", Str(l[1]));
    EXPECT_EQ("z", Str(l[11]));

    CBStringList m = ListOf({"1ab2ab3ab4ab5", "ab"});
    // Here the separator is an entry as well, so both operands must survive the growth. Four
    // separators give five pieces behind the two old entries.
    m.splitstr(m[0], m[1]);
    EXPECT_EQ((V{"1ab2ab3ab4ab5", "ab", "1", "2", "3", "4", "5"}), Entries(m));

    CBStringList n = ListOf({"a;b c;d e", "; "});
    n.split(n[0], n[1]);
    EXPECT_EQ((V{"a;b c;d e", "; ", "a", "b", "c", "d", "e"}), Entries(n));
}

TEST(CBStringListSplit, StreamSplits) {
    Source src("a,b,,c");
    CBStream s(Source::Read, &src);
    CBStringList l;
    l.split(s, ',');
    EXPECT_EQ((V{"a", "b", "", "c"}), Entries(l));

    Source src2("xAByABz");
    CBStream s2(Source::Read, &src2);
    CBStringList m;
    m.splitstr(s2, CBString("AB"));
    EXPECT_EQ((V{"x", "y", "z"}), Entries(m));

    Source src3("a b;c");
    CBStream s3(Source::Read, &src3);
    CBStringList n;
    n.split(s3, CBString(" ;"));
    EXPECT_EQ((V{"a", "b", "c"}), Entries(n));

    Source src4("whole");
    CBStream s4(Source::Read, &src4);
    CBStringList w;
    // On a stream an empty set splits nowhere and the whole source becomes one entry, whereas the
    // record form above throws.
    w.split(s4, CBString(""));
    EXPECT_EQ((V{"whole"}), Entries(w));

    CBStream broken(nullptr, nullptr);
    ExpectThrow("CBString::Split bstream failure", [&] { w.split(broken, ','); });
}

TEST(CBStreamTest, BufferLengthAndEnd) {
    Source src("");
    CBStream s(Source::Read, &src);
    EXPECT_EQ(1024, s.buffLengthGet());
    // Zero must be refused by the wrapper, because buffLengthGet passes 0 to the same call to ask
    // for the length.
    ExpectThrow("CBString::buffLengthSet parameter failure", [&] { s.buffLengthSet(0); });
    // The return value is the length before the change: 1024 comes back and 64 is then in force.
    EXPECT_EQ(1024, s.buffLengthSet(64));
    EXPECT_EQ(64, s.buffLengthGet());
    // The end is noticed only by trying to read, so eof is 0 on this empty source until readLine
    // has run.
    EXPECT_EQ(0, s.eof());
    EXPECT_EQ("", Str(s.readLine('\n')));  // at the end: no throw
    EXPECT_EQ(1, s.eof());
    CBString r;
    // The counted reads into a caller's string throw on a negative result without asking eof, so
    // the end of the source is an error here but not for readLine.
    ExpectThrow("CBString::Failed read", [&] { s.read(r, 5); });
    ExpectThrow("CBString::Failed readAppend", [&] { s.readAppend(r, 5); });

    CBStream none(nullptr, nullptr);
    EXPECT_EQ(-1, none.buffLengthGet());
    EXPECT_EQ(-1, none.buffLengthSet(10));
    ExpectThrow("CBString::Failed eof", [&] { none.eof(); });
    // The message names eof because CheckRead calls eof() after the failed read, and that throws
    // first on a stream that did not open.
    ExpectThrow("CBString::Failed eof", [&] { none.readLine('\n'); });
    ExpectThrow("CBString::Failed eof", [&] { none.read(3); });
    // The loop in read() runs only while bseof gives 0. Here it gives a negative value, so nothing
    // is read and nothing thrown.
    EXPECT_EQ("", Str(none.read()));
    ExpectThrow("CBString::Failed read", [&] { none.read(r, 3); });
    ExpectThrow("CBString::Failed unread", [&] { none.unread(CBString("x")); });
    ExpectThrow("CBString::Failed peek", [&] { none.peek(); });
    ExpectThrow("CBString::Failed peekAppend", [&] { none.peekAppend(r); });
}

TEST(CBStreamTest, LinesReadsUnreadAndPeek) {
    Source src("one\ntwo;three\nfour");
    CBStream s(Source::Read, &src);
    EXPECT_EQ("one\n", Str(s.readLine('\n')));
    CBString line("x");
    s.readLine(line, CBString(";\n"));
    EXPECT_EQ("two;", Str(line));
    s.readLineAppend(line, '\n');
    EXPECT_EQ("two;three\n", Str(line));
    // Unread bytes go in front of what is left. The peeks consume nothing, so read(5) still gets
    // "again" and leaves " four".
    s.unread(CBString("again "));
    EXPECT_EQ("again four", Str(s.peek()));
    CBString p("stale");
    s.peek(p);
    EXPECT_EQ("again four", Str(p));
    CBString pa("stale");
    s.peekAppend(pa);
    EXPECT_EQ("again four", Str(pa));  // replaces rather than appends
    EXPECT_EQ("again", Str(s.read(5)));
    CBString rest("pre");
    s.readAppend(rest);
    EXPECT_EQ("pre four", Str(rest));
    EXPECT_EQ(1, s.eof());
    EXPECT_EQ("", Str(s.readLine(CBString(",;"))));

    CBString protectedLine("x");
    protectedLine.writeprotect();
    Source more("abc");
    CBStream m(Source::Read, &more);
    // The failure shows only because "abc" is still unread: with the source at its end, CheckRead
    // would accept the same negative result.
    ExpectThrow("CBString::Failed readLine", [&] { m.readLine(protectedLine, '\n'); });
    ExpectThrow("CBString::Failed readLineAppend", [&] { m.readLineAppend(protectedLine, '\n'); });
}

TEST(CBStreamTest, WholeSourceReads) {
    // 2048 bytes are exactly two chunks of 1024, so the source ends on a chunk boundary. The 3000
    // below end in a short chunk of 952.
    std::string exact(2048, 'e');
    Source src(exact);
    CBStream s(Source::Read, &src);
    EXPECT_EQ(exact, Str(s.read()));

    std::string odd(3000, 'o');
    Source src2(odd);
    CBStream s2(Source::Read, &src2);
    CBString r("junk");
    s2.read(r);
    EXPECT_EQ(odd, Str(r));
    EXPECT_TRUE(Sound(&r));

    Source src3("tail");
    CBStream s3(Source::Read, &src3);
    CBString acc("head-");
    // Unlike read(), the operator keeps what the string holds and appends to it.
    s3 >> acc;
    EXPECT_EQ("head-tail", Str(acc));

    Source src4("abcdef");
    CBStream s4(Source::Read, &src4);
    CBString part;
    s4.read(part, 2);
    EXPECT_EQ("ab", Str(part));
    s4.readAppend(part, 2);
    EXPECT_EQ("abcd", Str(part));
}

TEST(CBStringStreams, OutputWordsAndLines) {
    std::ostringstream out;
    out << CBString("a\0b", 3);
    EXPECT_EQ(std::string("a\0b", 3), out.str());

    std::istringstream words("  ab\tcd");
    CBString w("x");
    // Each leading space gives an empty word and another pass. The tab then reads as a line feed,
    // ends "ab" and is dropped.
    words >> w;
    EXPECT_EQ("ab", Str(w));
    words >> w;
    EXPECT_EQ("cd", Str(w));
    // At the end get() stores nothing, so the callback returns its line feed. The word is empty,
    // and the loop stops as the stream is no longer good.
    words >> w;
    EXPECT_EQ("", Str(w));

    std::istringstream accented("caf\xe9 ol\xe9");
    // The byte 0xe9 is negative as a signed char. The callback returns it as unsigned, so it can't
    // pass for a negative end mark.
    accented >> w;
    EXPECT_EQ("caf\xe9", Str(w));

    std::istringstream lines("a;b\xe9");
    CBString l;
    ByteStr::getline(lines, l, ';');
    EXPECT_EQ("a", Str(l));
    // The last piece has no terminator: the end of input reads as one and is dropped again.
    ByteStr::getline(lines, l, ';');
    EXPECT_EQ("b\xe9", Str(l));

    // A stream already in a failed state ends the word read at once.
    std::istringstream failed("abc");
    failed.setstate(std::ios::failbit);
    failed >> w;
    EXPECT_EQ("", Str(w));
}
