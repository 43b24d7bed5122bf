// Splits of records and streams, joins and formatting.
#include "bytestr_test_util.h"

#include <vector>

using namespace bytestr_test;

namespace {

// Copies the entries out and destroys the list, so the caller must not use it again. The list is
// dereferenced without a test, which is why null results are compared directly in the tests.
std::vector<std::string> Entries(bstrList* l) {
    std::vector<std::string> out;
    for (int i = 0; i < l->qty; ++i) out.push_back(Str(l->entry[i]));
    bstrListDestroy(l);
    return out;
}

using Fields = std::vector<std::pair<int, std::string>>;

// Callback state that records the offset and text of each field. Record needs src set beforehand,
// because record splits pass only offsets; Stream receives the text itself and leaves src alone.
struct Collect {
    const_bstring src = nullptr;
    Fields fields;
    // With -1 no field matches, as the index compared is at least 0 once a field has been stored.
    int stopAt = -1;  // field index whose callback returns -5

    static int Record(void* parm, int ofs, int len) {
        auto c = static_cast<Collect*>(parm);
        c->fields.emplace_back(ofs, std::string(reinterpret_cast<const char*>(c->src->data) + ofs, len));
        // Returning 1 rather than 0 for the other fields also checks that a positive result does
        // not stop a split.
        return static_cast<int>(c->fields.size()) - 1 == c->stopAt ? -5 : 1;
    }
    static int Stream(void* parm, int ofs, const_bstring entry) {
        auto c = static_cast<Collect*>(parm);
        c->fields.emplace_back(ofs, Str(entry));
        return static_cast<int>(c->fields.size()) - 1 == c->stopAt ? -5 : 1;
    }
};

using V = std::vector<std::string>;

}  // namespace

TEST(BytestrSplit, RecordSplitsIntoLists) {
    tagbstring abc = ViewOf("a,b,"), empty = ViewOf("");
    EXPECT_EQ((V{"a", "b", ""}), Entries(bsplit(&abc, ',')));
    // An empty string still has one field, which is empty.
    EXPECT_EQ((V{""}), Entries(bsplit(&empty, ',')));

    tagbstring x = ViewOf("xABABz"), AB = ViewOf("AB"), letters = ViewOf("abc"), none = ViewOf("");
    // The two separators touch, so an empty field lies between them.
    EXPECT_EQ((V{"x", "", "z"}), Entries(bsplitstr(&x, &AB)));
    EXPECT_EQ((V{"a", "b", "c"}), Entries(bsplitstr(&letters, &none)));
    // Splitting nothing into single bytes makes no callback, and the result is a list with no
    // entries rather than null.
    bstrList* zero = bsplitstr(&empty, &none);
    ASSERT_NE(nullptr, zero);
    EXPECT_EQ(0, zero->qty);
    bstrListDestroy(zero);

    tagbstring words = ViewOf("a b,c"), set = ViewOf(" ,");
    EXPECT_EQ((V{"a", "b", "c"}), Entries(bsplits(&words, &set)));
    // An empty set separates nowhere, unlike the empty separator string above that splits into
    // single bytes.
    EXPECT_EQ((V{"a b,c"}), Entries(bsplits(&words, &none)));

    std::string many;
    // Each of the 100 numbers is followed by a semicolon, so there are 101 fields, the last one
    // empty. That takes the list well past its first 4 slots and tests that entries survive each
    // regrowth.
    for (int i = 0; i < 100; ++i) many += std::to_string(i) + ";";
    Rec m(many);
    V got = Entries(bsplit(m, ';'));
    ASSERT_EQ(101u, got.size());
    EXPECT_EQ("57", got[57]);
    EXPECT_EQ("", got[100]);

    EXPECT_EQ(nullptr, bsplit(nullptr, ','));
    EXPECT_EQ(nullptr, bsplits(&words, nullptr));
    EXPECT_EQ(nullptr, bsplitstr(&words, nullptr));
}

TEST(BytestrSplit, CallbackSplits) {
    tagbstring s = ViewOf("ab,cd");
    Collect atEnd;
    atEnd.src = &s;
    // Position 5 is the length of the string, the last start allowed, and gives one empty field
    // there.
    EXPECT_EQ(0, bsplitcb(&s, ',', 5, Collect::Record, &atEnd));
    EXPECT_EQ((Fields{{5, ""}}), atEnd.fields);

    tagbstring t = ViewOf("a,b,c");
    Collect stop;
    stop.src = &t;
    stop.stopAt = 1;
    // The callback's own -5 comes back, and the field that caused it has been recorded while "c"
    // has not.
    EXPECT_EQ(-5, bsplitcb(&t, ',', 0, Collect::Record, &stop));
    EXPECT_EQ((Fields{{0, "a"}, {2, "b"}}), stop.fields);

    Collect fromTwo;
    fromTwo.src = &t;
    // Offsets count from the start of the string and not from the start position, hence 2 and 4.
    EXPECT_EQ(0, bsplitcb(&t, ',', 2, Collect::Record, &fromTwo));
    EXPECT_EQ((Fields{{2, "b"}, {4, "c"}}), fromTwo.fields);

    tagbstring none = ViewOf("");
    Collect whole;
    whole.src = &t;
    // The start position 3 has no effect with an empty set, as the next check shows.
    EXPECT_EQ(0, bsplitscb(&t, &none, 3, Collect::Record, &whole));  // positive result becomes 0
    EXPECT_EQ((Fields{{0, "a,b,c"}}), whole.fields);

    // One past the length of 5 is refused, as are a negative start, a missing callback and a
    // missing set.
    EXPECT_EQ(-1, bsplitcb(&t, ',', 6, Collect::Record, &whole));
    EXPECT_EQ(-1, bsplitcb(&t, ',', -1, Collect::Record, &whole));
    EXPECT_EQ(-1, bsplitcb(&t, ',', 0, nullptr, &whole));
    EXPECT_EQ(-1, bsplitscb(&t, nullptr, 0, Collect::Record, &whole));
}

TEST(BytestrSplit, StreamSplits) {
    // The same fields and offsets must come out however few bytes the source delivers per read.
    for (size_t chunk : {size_t(1), size_t(3), size_t(1000)}) {
        Source src("a,b,,c", chunk);
        bStream* s = bsopen(Source::Read, &src);
        tagbstring comma = ViewOf(",");
        Collect c;
        EXPECT_EQ(0, bssplitscb(s, &comma, Collect::Stream, &c));
        // Offsets count the separators too: the empty field sits at 4, between the commas at 3 and
        // 4.
        EXPECT_EQ((Fields{{0, "a"}, {2, "b"}, {4, ""}, {5, "c"}}), c.fields) << chunk;
        bsclose(s);

        Source src2("xAByABz", chunk);
        s = bsopen(Source::Read, &src2);
        tagbstring AB = ViewOf("AB");
        Collect d;
        EXPECT_EQ(0, bssplitstrcb(s, &AB, Collect::Stream, &d));
        // Each separator takes two bytes, so "y" starts at 1 + 2 = 3 and "z" at 4 + 2 = 6.
        EXPECT_EQ((Fields{{0, "x"}, {3, "y"}, {6, "z"}}), d.fields) << chunk;
        bsclose(s);
    }
    Source trailing("a,");
    bStream* s = bsopen(Source::Read, &trailing);
    tagbstring set = ViewOf(",;");
    Collect c;
    EXPECT_EQ(0, bssplitscb(s, &set, Collect::Stream, &c));
    // The source ends right behind the comma, and the empty field at offset 2 is still reported.
    EXPECT_EQ((Fields{{0, "a"}, {2, ""}}), c.fields);
    bsclose(s);

    std::string big(600, 'w');
    Source chunks(big);
    s = bsopen(Source::Read, &chunks);
    tagbstring none = ViewOf("");
    Collect pieces;
    EXPECT_EQ(0, bssplitstrcb(s, &none, Collect::Stream, &pieces));
    // 600 bytes come in pieces of 256, 256 and 88.
    ASSERT_EQ(3u, pieces.fields.size());
    EXPECT_EQ(256u, pieces.fields[0].second.size());
    EXPECT_EQ(88u, pieces.fields[2].second.size());
    bsclose(s);

    // A stopped split leaves the rest of the source readable.
    Source rest("a,b,c");
    s = bsopen(Source::Read, &rest);
    tagbstring comma = ViewOf(",");
    Collect stop;
    stop.stopAt = 0;
    // The stop happens at "a", after the bytes behind its comma went back to the stream, so the
    // line read below finds "b,c" complete.
    EXPECT_EQ(-5, bssplitscb(s, &comma, Collect::Stream, &stop));
    Rec r(bfromcstr(""));
    // There is no newline in the source; the end of the source closes the last line and still
    // counts as success.
    EXPECT_EQ(0, bsreadln(r, s, '\n'));
    EXPECT_EQ("b,c", Str(r));
    EXPECT_EQ(-1, bssplitscb(s, nullptr, Collect::Stream, &stop));
    EXPECT_EQ(-1, bssplitscb(nullptr, &comma, Collect::Stream, &stop));
    bsclose(s);
}

TEST(BytestrJoin, JoinsWithAndWithoutSeparator) {
    tagbstring abc = ViewOf("a,b,c");
    bstrList* l = bsplit(&abc, ',');
    tagbstring sep = ViewOf(", ");
    Rec joined(bjoin(l, &sep));
    EXPECT_EQ("a, b, c", Str(joined));
    // The block is sized exactly: 3 letters, 2 separators of 2 bytes and the closing zero make 8.
    EXPECT_EQ(8, joined->mlen);
    Rec plain(bjoin(l, nullptr));
    EXPECT_EQ("abc", Str(plain));
    bstrListDestroy(l);

    tagbstring empty = ViewOf("");
    // Gives a list with no entries, for which the join must return an empty string and not null.
    bstrList* none = bsplitstr(&empty, &empty);
    Rec nothing(bjoin(none, &sep));
    EXPECT_EQ("", Str(nothing));
    EXPECT_TRUE(Sound(nothing));
    bstrListDestroy(none);

    // A negative qty is refused before anything is freed, so a list on the stack can be passed
    // here.
    bstrList destroyed{-1};
    EXPECT_EQ(-1, bstrListDestroy(&destroyed));
    EXPECT_EQ(nullptr, bjoin(&destroyed, &sep));
    EXPECT_EQ(-1, bstrListDestroy(nullptr));
}

TEST(BytestrFormat, FormatsAndRetries) {
    Rec a(bformat("%d-%s", 42, "x"));
    EXPECT_EQ("42-x", Str(a));

    // A 40-byte result from a 3-byte format: passes with room 16, 40 (a text
    // of exactly the room is not trusted) and 80, leaving capacity 128.
    std::string forty(40, 'f');
    Rec b(bformat("%s", forty.c_str()));
    EXPECT_EQ(forty, Str(b));
    EXPECT_EQ(128, b->mlen);

    std::string big(5000, 'g');
    // The result has 5006 bytes from a format of 7, so the first guess at the room is far too
    // small.
    Rec c(bformat("<%s|%s>", big.c_str(), "end"));
    EXPECT_EQ("<" + big + "|end>", Str(c));
    EXPECT_TRUE(Sound(c));

    Rec z(bformat("ab%cd", 0));  // a formatted zero byte ends the text
    EXPECT_EQ("ab", Str(z));
    EXPECT_EQ(nullptr, bformat(nullptr));

    Rec t(bfromcstr("n="));
    EXPECT_EQ(0, bformata(t, "%d", 7));
    EXPECT_EQ("n=7", Str(t));
    EXPECT_EQ(0, bassignformat(t, "%s%s", big.c_str(), big.c_str()));
    EXPECT_EQ(big + big, Str(t));
    // The argument points into t's own buffer, so the text has to be formatted completely before t
    // is overwritten.
    EXPECT_EQ(0, bassignformat(t, "%.3s", reinterpret_cast<const char*>(t->data)));
    EXPECT_EQ("ggg", Str(t));

    tagbstring ro = ViewOf("ro");
    // Records made by ViewOf cannot be written to, and the refusal must leave the text as it was.
    EXPECT_EQ(-1, bformata(&ro, "%d", 1));
    EXPECT_EQ(-1, bassignformat(&ro, "%d", 1));
    EXPECT_EQ("ro", Str(&ro));
    EXPECT_EQ(-1, bformata(t, nullptr));
}
