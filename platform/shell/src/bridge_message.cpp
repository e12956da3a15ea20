#include "platform/shell/bridge_message.hpp"

#include <fmt/format.h>

namespace platform::shell {
namespace {

// The message text made readable before it is parsed: lone surrogate escapes become "\ufffd"
// and containers nested past the limit become null, so that the secret and the command can
// still be read and the call answered.
struct Prepared {
  std::string text;  // the whole text, when something was changed
  bool changed = false;
  bool too_deep = false;
};

int hex4(std::string_view s, std::size_t i) {
  if (i + 4 > s.size()) return -1;
  int v = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    const char c = s[k];
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool high_surrogate(int u) { return u >= 0xD800 && u <= 0xDBFF; }
bool low_surrogate(int u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Index just past the string that opens at s[i] (a quote), or s.size() when it never closes.
std::size_t string_end(std::string_view s, std::size_t i) {
  for (std::size_t k = i + 1; k < s.size(); ++k) {
    if (s[k] == '\\')
      ++k;
    else if (s[k] == '"')
      return k + 1;
  }
  return s.size();
}

// Index just past the container that opens at s[i], or s.size() when it never closes.
std::size_t container_end(std::string_view s, std::size_t i) {
  std::size_t level = 0;
  for (std::size_t k = i; k < s.size(); ++k) {
    const char c = s[k];
    if (c == '"') {
      k = string_end(s, k) - 1;
    } else if (c == '{' || c == '[') {
      ++level;
    } else if ((c == '}' || c == ']') && --level == 0) {
      return k + 1;
    }
  }
  return s.size();
}

Prepared prepare(std::string_view in, std::size_t max_depth) {
  Prepared p;
  std::size_t copied = 0;  // in[copied, ...) is not yet in p.text
  auto replace = [&](std::size_t from, std::size_t to, std::string_view with) {
    p.text.append(in.substr(copied, from - copied)).append(with);
    copied = to;
    p.changed = true;
  };
  std::size_t depth = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '"') {
      const std::size_t end = string_end(in, i);
      for (std::size_t k = i + 1; k < end; ++k) {
        if (in[k] != '\\') continue;
        const int u = k + 1 < end && in[k + 1] == 'u' ? hex4(in, k + 2) : -1;
        if (high_surrogate(u) && k + 7 < end && in[k + 6] == '\\' && in[k + 7] == 'u' &&
            low_surrogate(hex4(in, k + 8))) {
          k += 11;
        } else if (high_surrogate(u) || low_surrogate(u)) {
          replace(k, k + 6, "\\ufffd");
          k += 5;
        } else {
          ++k;
        }
      }
      i = end - 1;
    } else if (c == '{' || c == '[') {
      if (++depth > max_depth) {
        const std::size_t end = container_end(in, i);
        replace(i, end, "null");
        p.too_deep = true;
        --depth;
        i = end - 1;
      }
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  if (p.changed) p.text.append(in.substr(copied));
  return p;
}

}  // namespace

std::optional<PageMessage> read_page_message(std::string_view text) {
  constexpr std::size_t envelope_depth = kMaxArgsDepth + 1;
  const Prepared prepared = prepare(text, envelope_depth);
  boost::json::parse_options options;
  options.max_depth = envelope_depth;
  boost::system::error_code ec;
  Json value = boost::json::parse(prepared.changed ? prepared.text : text, ec,
                                  boost::json::storage_ptr(), options);
  boost::json::object* o = ec ? nullptr : value.if_object();
  const Json* secret = o ? o->if_contains("secret") : nullptr;
  if (!secret || !secret->is_string()) return std::nullopt;

  PageMessage m{std::string(secret->get_string()), std::unexpected(std::string())};
  for (const auto& kv : *o) {
    if (kv.key() != "secret" && kv.key() != "cmd" && kv.key() != "args") {
      m.call = std::unexpected(fmt::format("invalid message: unknown key `{}`", kv.key()));
      return m;
    }
  }
  Json* cmd = o->if_contains("cmd");
  Json* args = o->if_contains("args");
  if (!cmd || !cmd->is_string()) {
    m.call = std::unexpected(std::string("invalid message: `cmd` must be a string"));
  } else if (!args || !args->is_object()) {
    m.call =
        std::unexpected(fmt::format("invalid message: the arguments of command `{}` must be "
                                    "an object",
                                    cmd->get_string()));
  } else if (prepared.too_deep) {
    m.call =
        std::unexpected(fmt::format("invalid args for command `{}`: nested deeper than {} "
                                    "levels",
                                    cmd->get_string(), kMaxArgsDepth));
  } else {
    m.call = PageCall{std::string(cmd->get_string()), std::move(args->get_object())};
  }
  return m;
}

namespace {

// The length of a string's JSON text, as the serializer writes it.
std::size_t json_length(std::string_view s) {
  std::size_t n = s.size() + 2;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
      n += 1;
    else if (u < 0x20)
      n += 5;
  }
  return n;
}

// Appends the value's JSON text piece by piece: a large answer is not copied into an object
// first, nor held twice as text while the text grows (the export answers one long string).
void append_json(std::string& out, const Json& value) {
  if (value.is_string()) out.reserve(out.size() + json_length(value.get_string()) + 1);
  boost::json::serializer sr;
  sr.reset(&value);
  char buffer[64 * 1024];
  while (!sr.done()) out.append(sr.read(buffer));
}

}  // namespace

std::string answer_text(const Result& result) {
  if (!result)
    return boost::json::serialize(boost::json::object{{"ok", false}, {"error", result.error()}});
  std::string out = R"({"ok":true,"value":)";
  append_json(out, *result);
  out += '}';
  return out;
}

std::string event_text(std::string_view secret, std::string_view event, const Json& payload) {
  std::string out =
      boost::json::serialize(boost::json::object{{"secret", secret}, {"event", event}});
  out.back() = ',';
  out += R"("payload":)";
  append_json(out, payload);
  out += '}';
  return out;
}

}  // namespace platform::shell
