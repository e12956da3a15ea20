// The version manifest from the network: any text gives a release or an error, never a crash;
// a release's version text parses again to the same version.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/updater/version_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto r = platform::updater::read_version_manifest(in, "linux-x86_64");
  if (r) {
    auto again = platform::updater::parse_version(r->version_text);
    if (!again || !(*again == r->version)) std::abort();
  }
  // The same bytes as a version text: ordering is reflexive.
  if (auto v = platform::updater::parse_version(in); v && !(*v == *v)) std::abort();
  return 0;
}
