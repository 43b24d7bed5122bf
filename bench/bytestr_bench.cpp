// CBString side by side with std::string on the operations the chat binding
// and its neighbours lean on. Each pair shares its inputs.
#include "bytestrwrap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

using ByteStr::CBString;
using ByteStr::CBStringList;

namespace {

// Repeatable text of exactly n bytes. Stepping the index by 7 modulo 8 visits all eight words in
// turn, from 3 to 2, 1, 0, 7 and so on. A comma follows every fifth word and a space the others,
// so it starts "session,ab campaign agent ".
std::string Text(size_t n) {
    std::string s;
    const char* words[] = {"agent", "campaign", "ab", "session", "vcc", "queue", "chat", "user"};
    for (size_t i = 0; s.size() < n; ++i) {
        s += words[(i * 7 + 3) % 8];
        s += i % 5 ? ' ' : ',';
    }
    s.resize(n);
    return s;
}

std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    for (int i = 0; i < 64; ++i) {
        std::string id = "u" + std::to_string(i * 7919) + "@vcc";
        id += std::string(static_cast<size_t>(i % 21), 'x');  // 10 to 30 bytes
        // The upper limit does cut: for i = 20 the id u158380@vcc has 11 bytes, the padding adds
        // 20, and the 31 bytes are cut to 30.
        ids.push_back(id.substr(0, std::max<size_t>(10, std::min<size_t>(30, id.size()))));
    }
    return ids;
}

const std::string g_text = Text(4096);

void BM_SmallAppends_CBString(benchmark::State& state) {
    for (auto _ : state) {
        // The string is made inside the loop, so each iteration also pays for growing it from
        // empty.
        CBString s;
        for (int i = 0; i < 100; ++i) s += "abc";
        benchmark::DoNotOptimize(s.data);
    }
}

void BM_SmallAppends_StdString(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "abc";
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_ByteSearch_CBString(benchmark::State& state) {
    CBString s(g_text.c_str());
    // The text holds no '#', so the one appended here is the first match and each search runs
    // through all 4,096 bytes.
    s += '#';
    for (auto _ : state) benchmark::DoNotOptimize(s.find('#', 0));
}

void BM_ByteSearch_StdString(benchmark::State& state) {
    std::string s = g_text + '#';
    for (auto _ : state) benchmark::DoNotOptimize(s.find('#', 0));
}

void BM_SubstringSearch_CBString(benchmark::State& state) {
    CBString s(g_text.c_str());
    // In the text, session is followed by a separator or the end, so earlier places match seven
    // bytes and then fail.
    s += "sessionx";
    for (auto _ : state) benchmark::DoNotOptimize(s.find("sessionx", 0));
}

void BM_SubstringSearch_StdString(benchmark::State& state) {
    std::string s = g_text + "sessionx";
    for (auto _ : state) benchmark::DoNotOptimize(s.find("sessionx", 0));
}

void BM_FindReplace_CBString(benchmark::State& state) {
    for (auto _ : state) {
        // The replacement changes the string, so each iteration needs a fresh copy. The
        // std::string version makes the same copy to keep the pair alike.
        CBString s(g_text.c_str());
        s.findreplace("ab", "xyz", 0);
        benchmark::DoNotOptimize(s.data);
    }
}

void BM_FindReplace_StdString(benchmark::State& state) {
    for (auto _ : state) {
        std::string s(g_text);
        std::string out;
        // "xyz" is one byte longer than "ab", so text made up of nothing but "ab" would grow by
        // half. The reserve covers that and no append has to reallocate.
        out.reserve(s.size() + s.size() / 2);
        size_t p = 0, i;
        while ((i = s.find("ab", p)) != std::string::npos) {
            out.append(s, p, i - p).append("xyz");
            // Continues behind the match, so inserted text is not searched again; the append after
            // the loop adds the rest, or the whole text if nothing matched.
            p = i + 2;
        }
        out.append(s, p, std::string::npos);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Split_CBString(benchmark::State& state) {
    CBString s(g_text.c_str());
    for (auto _ : state) {
        CBStringList l;
        l.split(s, ',');
        benchmark::DoNotOptimize(l.data());
    }
}

void BM_Split_StdString(benchmark::State& state) {
    const std::string& s = g_text;
    for (auto _ : state) {
        std::vector<std::string> l;
        size_t p = 0, i;
        while ((i = s.find(',', p)) != std::string::npos) {
            l.emplace_back(s, p, i - p);
            p = i + 1;
        }
        // The piece after the last comma is added even when empty, so n commas give n + 1 pieces.
        l.emplace_back(s, p, std::string::npos);
        benchmark::DoNotOptimize(l.data());
    }
}

void BM_Format_CBString(benchmark::State& state) {
    CBString s;
    for (auto _ : state) {
        s.format("%s@%s", "agent0042", "contactvcc");
        benchmark::DoNotOptimize(s.data);
    }
}

void BM_Format_StdString(benchmark::State& state) {
    std::string s;
    for (auto _ : state) {
        char buf[64];
        // The result has 20 characters and fits the 64-byte buffer, so the return value is the
        // length actually written.
        int n = std::snprintf(buf, sizeof buf, "%s@%s", "agent0042", "contactvcc");
        s.assign(buf, static_cast<size_t>(n));
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_ConstructDestroyIds_CBString(benchmark::State& state) {
    // The ids are built before timing starts. One iteration covers all 64, so the reported time is
    // for 64 strings.
    std::vector<std::string> ids = Ids();
    for (auto _ : state) {
        for (const std::string& id : ids) {
            CBString s(id.c_str());
            benchmark::DoNotOptimize(s.data);
        }
    }
}

void BM_ConstructDestroyIds_StdString(benchmark::State& state) {
    std::vector<std::string> ids = Ids();
    for (auto _ : state) {
        for (const std::string& id : ids) {
            // Built from the C string like the CBString version, so both have to find the length
            // first.
            std::string s(id.c_str());
            benchmark::DoNotOptimize(s.data());
        }
    }
}

void BM_CaselessEqual_CBString(benchmark::State& state) {
    // The two differ in case alone, so the comparison has to go through all 20 characters before
    // it can say yes.
    CBString a("Agent0042@ContactVCC"), b("agent0042@contactvcc");
    for (auto _ : state) benchmark::DoNotOptimize(a.caselessEqual(b));
}

void BM_CaselessEqual_StdString(benchmark::State& state) {
    std::string a("Agent0042@ContactVCC"), b("agent0042@contactvcc");
    for (auto _ : state) {
        // The size test must come first: std::equal takes no end for b and would read past it if b
        // were shorter.
        bool eq = a.size() == b.size() &&
                  std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                      // tolower is undefined for negative values other than EOF, and char may be
                      // signed, hence the casts.
                      return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
                  });
        benchmark::DoNotOptimize(eq);
    }
}

}  // namespace

BENCHMARK(BM_SmallAppends_CBString);
BENCHMARK(BM_SmallAppends_StdString);
BENCHMARK(BM_ByteSearch_CBString);
BENCHMARK(BM_ByteSearch_StdString);
BENCHMARK(BM_SubstringSearch_CBString);
BENCHMARK(BM_SubstringSearch_StdString);
BENCHMARK(BM_FindReplace_CBString);
BENCHMARK(BM_FindReplace_StdString);
BENCHMARK(BM_Split_CBString);
BENCHMARK(BM_Split_StdString);
BENCHMARK(BM_Format_CBString);
BENCHMARK(BM_Format_StdString);
BENCHMARK(BM_ConstructDestroyIds_CBString);
BENCHMARK(BM_ConstructDestroyIds_StdString);
BENCHMARK(BM_CaselessEqual_CBString);
BENCHMARK(BM_CaselessEqual_StdString);

BENCHMARK_MAIN();
