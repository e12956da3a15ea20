/*
 * Reads typed values from an Invoke's args object. Each reader returns either the value or an
 * error text in one fixed format, naming the key and the command and describing the JSON value
 * that was found, e.g. "invalid type: boolean `true`, expected a string".
 */
#include <fmt/format.h>

#include "platform/shell/invoke.hpp"

namespace platform::shell {
namespace {

// The reader's name for a JSON value that is not of the expected type.
std::string unexpected_kind(const Json& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return fmt::format("boolean `{}`", v.get_bool());
    case boost::json::kind::int64:
      return fmt::format("integer `{}`", v.get_int64());
    case boost::json::kind::uint64:
      return fmt::format("integer `{}`", v.get_uint64());
    case boost::json::kind::double_:
      return fmt::format("floating point `{}`", v.get_double());
    case boost::json::kind::string:
      // Strings appear serialized, with their quotes and escapes, e.g. string "abc".
      return "string " + boost::json::serialize(v);
    case boost::json::kind::array:
      return "sequence";
    case boost::json::kind::object:
      return "map";
  }
  // Reached only for a kind outside the listed cases.
  return "value";
}

std::string arg_error(const Invoke& call, std::string_view key, const std::string& description) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, description);
}

// The description repeats the command and key, e.g. "invalid args `port` for command `x`: command
// x missing required key port".
std::string missing(const Invoke& call, std::string_view key) {
  return arg_error(call, key, fmt::format("command {} missing required key {}", call.command, key));
}

}  // namespace

std::expected<std::string, std::string> arg_string(const Invoke& call, std::string_view key) {
  const Json* v = call.args.if_contains(key);
  if (v == nullptr) return std::unexpected(missing(call, key));
  if (!v->is_string())
    return std::unexpected(arg_error(
        call, key, fmt::format("invalid type: {}, expected a string", unexpected_kind(*v))));
  return std::string(v->get_string());
}

// JSON null counts as absent and gives an empty optional instead of an error.
std::expected<std::optional<std::string>, std::string> arg_optional_string(const Invoke& call,
                                                                           std::string_view key) {
  const Json* v = call.args.if_contains(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string())
    return std::unexpected(arg_error(
        call, key, fmt::format("invalid type: {}, expected a string", unexpected_kind(*v))));
  return std::optional<std::string>(std::string(v->get_string()));
}

std::expected<std::uint16_t, std::string> arg_u16(const Invoke& call, std::string_view key) {
  const Json* v = call.args.if_contains(key);
  if (v == nullptr) return std::unexpected(missing(call, key));
  if (v->is_int64() || v->is_uint64()) {
    // An integer outside 0..65535, such as -1 or 70000, is an "invalid value"; any non-integer,
    // even 80.0, is an "invalid type".
    const bool in_range =
        v->is_int64() ? (v->get_int64() >= 0 && v->get_int64() <= 65535) : v->get_uint64() <= 65535;
    if (in_range)
      return static_cast<std::uint16_t>(v->is_int64() ? v->get_int64() : v->get_uint64());
    return std::unexpected(
        arg_error(call, key, fmt::format("invalid value: {}, expected u16", unexpected_kind(*v))));
  }
  return std::unexpected(
      arg_error(call, key, fmt::format("invalid type: {}, expected u16", unexpected_kind(*v))));
}

}  // namespace platform::shell
