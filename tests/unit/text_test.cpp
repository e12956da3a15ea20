#include "text.hpp"

#include <gtest/gtest.h>

namespace velundar {
namespace {

TEST(TrimUnicodeWs, RemovesEveryWhiteSpaceKindAtBothEnds) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\xC2\xA0\xE3\x80\x80x y\xE2\x80\xA8\xC2\x85", "x y"},  // NBSP, ideographic, LS, NEL
      {"\xEF\xBB\xBFhttp", "\xEF\xBB\xBFhttp"},                // a byte-order mark is no space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is not White_Space
      {"\xFF x \xFF", "\xFF x \xFF"},      // invalid bytes stop the trim
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_ws(c.in), c.out) << c.in;
}

TEST(Utf8Lossy, ReplacesEachIllFormedSequence) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc", "abc"},
      {"\xC4\xB1", "\xC4\xB1"},  // ı stays
      {"a\xFD"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                                     // windows-1254 byte
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated sequence: one U+FFFD
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: one per byte
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

TEST(NonEmptyTrimmedLines, SplitsTrimsAndDropsBlanks) {
  EXPECT_EQ(non_empty_trimmed_lines("  EPSON TM \r\n\r\n\tZebra\nZebra\n   \n"),
            (std::vector<std::string>{"EPSON TM", "Zebra", "Zebra"}));
  EXPECT_TRUE(non_empty_trimmed_lines("").empty());
  EXPECT_TRUE(non_empty_trimmed_lines("\r\n \n").empty());
}

}  // namespace
}  // namespace velundar
