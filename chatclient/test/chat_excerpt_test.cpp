// How error texts quote a value: whole when short, else a prefix of whole
// UTF-8 characters, "..." and the length.
#include <gtest/gtest.h>

#include <string>

#include "Excerpt.h"

namespace {

struct ExcerptCase {
  std::string text;
  std::string quoted;
};

TEST(ExcerptTest, QuotesShortValuesWholeAndLongOnesByPrefixAndLength) {
  const std::string a64(64, 'A');
  // "é" is two bytes: one that would straddle the 64th byte is left out whole.
  const std::string straddling = std::string(63, 'A') + "\xC3\xA9" + "B";
  const ExcerptCase cases[] = {
      {"", ""},
      {"user@vcc", "user@vcc"},
      {a64, a64},
      {a64 + "B", a64 + "... (65 bytes)"},
      {std::string(10 * 1024 * 1024, 'A'), a64 + "... (10485760 bytes)"},
      {straddling, std::string(63, 'A') + "... (66 bytes)"},
      {std::string(62, 'A') + "\xC3\xA9" + "B", std::string(62, 'A') + "\xC3\xA9" + "... (65 bytes)"},
  };
  for (const ExcerptCase& row : cases) {
    EXPECT_EQ(row.quoted, ChatClient::Excerpt(row.text)) << row.text.size() << " bytes";
    EXPECT_EQ(row.quoted, ChatClient::Excerpt(row.text.c_str())) << row.text.size() << " bytes";
  }
}

}  // namespace
