#pragma once
// What every socket test checks: one connection, ended in order, carrying exactly the bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace velundar::testing {

// Exactly one connection came, ended in order (no reset), and carried exactly these bytes.
template <class Listener>
::testing::AssertionResult delivered_whole(Listener& listener, const std::string& data) {
  const auto got = listener.wait_for(1);
  if (got.size() != 1)
    return ::testing::AssertionFailure() << got.size() << " connections instead of one";
  if (got[0].reset) return ::testing::AssertionFailure() << "the connection was reset";
  if (got[0].bytes != data)
    return ::testing::AssertionFailure()
           << data.size() << " sent, " << got[0].bytes.size() << " received";
  return ::testing::AssertionSuccess();
}

// Bytes 0..255 repeated, so a lost or reordered stretch shows.
inline std::string pattern_bytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return out;
}

}  // namespace velundar::testing
