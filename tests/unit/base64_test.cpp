/*
 * Tests decode_base64_arg. It trims blanks, Unicode ones included, from both ends of its input,
 * then decodes standard padded base64 strictly. It returns either the bytes or an error that
 * starts with a fixed prefix. The cases pin each error message and offset exactly, and a
 * round-trip test checks 200 lengths encoded by hand.
 */
#include "base64.hpp"

#include <gtest/gtest.h>

namespace velundar {
namespace {

struct Case {
  const char* name;
  std::string input;
  std::expected<std::string, std::string> want;
};

std::expected<std::string, std::string> ok(std::string bytes) { return bytes; }
// Adds the prefix that every failure message carries, so each case lists only the decoder's own
// text.
std::expected<std::string, std::string> err(std::string msg) {
  return std::unexpected("base64 çözülemedi: " + msg);
}

TEST(DecodeBase64Arg, AcceptsCanonicalTextAndRejectsWithTheDecodersMessage) {
  const Case cases[] = {
      {"empty", "", ok("")},
      {"blank only", " \t\r\n", ok("")},
      {"one group", "QUJD", ok("ABC")},
      {"two pad", "QQ==", ok("A")},
      {"one pad", "QUI=", ok("AB")},
      {"all bytes", "AP8Q", ok(std::string("\x00\xff\x10", 3))},
      {"trimmed ends", " \r\nQUJD\n\t", ok("ABC")},
      {"unicode blanks", "\xC2\xA0QUJD\xE3\x80\x80", ok("ABC")},
      {"line feed inside", "QU\nJD", err("Invalid symbol 10, offset 2.")},
      {"blank inside", "QUJD QUJD", err("Invalid symbol 32, offset 4.")},
      {"url-safe symbol", "QUJ-", err("Invalid symbol 45, offset 3.")},
      {"non-ascii byte", "QU\xC3\xA7", err("Invalid symbol 195, offset 2.")},
      {"pad before the end", "QQ==QUJD", err("Invalid symbol 61, offset 2.")},
      {"pad in first group", "=QUJ", err("Invalid symbol 61, offset 0.")},
      {"pad then symbol", "QUI=QQ==", err("Invalid symbol 61, offset 3.")},
      {"single last symbol", "QUJDR", err("Invalid input length: 5")},
      {"single symbol padded", "QUJDR===", err("Invalid input length: 5")},
      {"single symbol", "Q", err("Invalid input length: 1")},
      {"missing both pads", "QQ", err("Invalid padding")},
      {"missing one pad", "QUI", err("Invalid padding")},
      {"one pad short", "QQ=", err("Invalid padding")},
      {"extra pad", "QUI==", err("Invalid padding")},
      {"pad after whole group", "QUJD=", err("Invalid padding")},
      {"pad alone", "====", err("Invalid padding")},
      {"trailing bits of two", "QR==", err("Invalid last symbol 82, offset 1.")},
      {"trailing bits of three", "QUJ=", err("Invalid last symbol 74, offset 2.")},
      {"trailing bits later group", "QUJDQUJ=", err("Invalid last symbol 74, offset 6.")},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_base64_arg(c.input), c.want) << c.name;
}

TEST(DecodeBase64Arg, OffsetsCountFromTheTrimmedText) {
  // The three leading spaces are trimmed first, so the line feed sits at offset 2 of "QU\nJD".
  EXPECT_EQ(decode_base64_arg("   QU\nJD"), err("Invalid symbol 10, offset 2."));
}

TEST(DecodeBase64Arg, RoundTripsEveryLengthAcrossTheFastAndTailPaths) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Lengths 0 to 199 cover every remainder mod 3 and sizes on both sides of the fast and tail
  // paths.
  for (size_t len = 0; len < 200; ++len) {
    std::string bytes;
    for (size_t i = 0; i < len; ++i) bytes.push_back(static_cast<char>((i * 131 + len) & 0xFF));
    std::string text;
    for (size_t i = 0; i < len; i += 3) {
      const auto b0 = static_cast<unsigned char>(bytes[i]);
      const auto b1 = i + 1 < len ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
      const auto b2 = i + 2 < len ? static_cast<unsigned char>(bytes[i + 2]) : 0u;
      // Packs up to three bytes into 24 bits; absent bytes count as zero and their symbols become
      // '='. For example, length 1 gives two symbols and "==".
      const unsigned v = (b0 << 16) | (b1 << 8) | b2;
      text += alphabet[(v >> 18) & 63];
      text += alphabet[(v >> 12) & 63];
      text += i + 1 < len ? alphabet[(v >> 6) & 63] : '=';
      text += i + 2 < len ? alphabet[v & 63] : '=';
    }
    EXPECT_EQ(decode_base64_arg(text), ok(bytes)) << len;
  }
}

}  // namespace
}  // namespace velundar
