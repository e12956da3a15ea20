// The page's message text, as any page could post it: the reader never crashes, never lets
// arguments deeper than its limit through, and what it lets through can be answered.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/shell/bridge_message.hpp"

namespace {

std::size_t depth(const boost::json::value& v) {
  std::size_t deepest = 0;
  if (const auto* o = v.if_object())
    for (const auto& kv : *o) deepest = std::max(deepest, depth(kv.value()));
  else if (const auto* a = v.if_array())
    for (const auto& e : *a) deepest = std::max(deepest, depth(e));
  else
    return 0;
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::shell;
  const auto m = read_page_message(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!m) return 0;
  if (m->call) {
    if (depth(m->call->args) > kMaxArgsDepth) std::abort();
    (void)answer_text(Result(Json(m->call->args)));
  } else if (m->call.error().empty()) {
    std::abort();  // every refusal says why
  }
  return 0;
}
