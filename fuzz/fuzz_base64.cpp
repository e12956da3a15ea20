// Any accepted input re-encodes to its trimmed self; any refused one carries the decoder prefix.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base64.hpp"
#include "encode_base64.hpp"
#include "text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto r = velundar::decode_base64_arg(in);
  if (r) {
    if (velundar::testing::to_base64(*r) != velundar::trim_unicode_ws(in)) std::abort();
  } else if (!r.error().starts_with("base64 çözülemedi: Invalid ")) {
    std::abort();
  }
  return 0;
}
