// Base64 decoding throughput beside memcpy of the same sizes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "base64.hpp"
#include "encode_base64.hpp"

namespace {

// A fixed seed of 7 yields the same random bytes on every run; 1023 decoded bytes are 341 groups
// of three and become 1364 Base64 characters.
std::string encoded(size_t decoded_size) {
  std::mt19937 rng(7);
  std::string bytes(decoded_size, '\0');
  for (auto& c : bytes) c = static_cast<char>(rng());
  return velundar::testing::to_base64(bytes);
}

void BM_Base64Decode(benchmark::State& state) {
  const auto text = encoded(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = velundar::decode_base64_arg(text);
    benchmark::DoNotOptimize(r);
  }
  // The byte count is the encoded text, not the decoded output, so this rate compares directly
  // with BM_Memcpy, which copies that same text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void BM_Memcpy(benchmark::State& state) {
  const auto text = encoded(static_cast<size_t>(state.range(0)));
  std::string dst(text.size(), '\0');
  for (auto _ : state) {
    std::memcpy(dst.data(), text.data(), text.size());
    // ClobberMemory makes the writes into dst count as observed, so the compiler cannot drop the
    // copy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// 1 KiB, 64 KiB and 1 MiB of decoded data (rounded to whole groups).
#define SIZES ->Arg(1023)->Arg(65535)->Arg(1048575)
BENCHMARK(BM_Base64Decode) SIZES;
BENCHMARK(BM_Memcpy) SIZES;

}  // namespace

BENCHMARK_MAIN();
