/*
 * Reads a JSON version manifest into a Release for one platform key. The manifest needs a
 * "version" string that parse_version accepts, may carry "notes" and "pub_date" as strings or
 * null, and needs a "platforms" object whose entry for the key holds "url" and "signature"
 * strings. Each helper returns the first problem as text, with a prefix naming where the key sits.
 * this_platform supplies the key fixed at build time.
 */
#include "platform/updater/version_manifest.hpp"

#include <fmt/format.h>

#include <boost/json.hpp>

namespace platform::updater {
namespace {

using boost::json::object;

// The returned pointer points into o, so it is valid only while the parsed document lives.
std::expected<const object*, std::string> object_at(const object& o, std::string_view key,
                                                    std::string_view where) {
  const auto* v = o.if_contains(key);
  if (!v) return std::unexpected(fmt::format("sürüm bildiriminde {}\"{}\" yok", where, key));
  if (!v->is_object())
    return std::unexpected(fmt::format("sürüm bildiriminde {}\"{}\" bir nesne değil", where, key));
  return &v->get_object();
}

std::expected<std::string, std::string> string_at(const object& o, std::string_view key,
                                                  std::string_view where) {
  const auto* v = o.if_contains(key);
  if (!v) return std::unexpected(fmt::format("sürüm bildiriminde {}\"{}\" yok", where, key));
  if (!v->is_string())
    return std::unexpected(fmt::format("sürüm bildiriminde {}\"{}\" bir metin değil", where, key));
  return std::string(v->get_string());
}

std::expected<std::optional<std::string>, std::string> optional_string_at(const object& o,
                                                                          std::string_view key) {
  const auto* v = o.if_contains(key);
  // A missing key and a JSON null both mean absent, and any other non-string type is an error.
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string())
    return std::unexpected(fmt::format("sürüm bildiriminde \"{}\" bir metin değil", key));
  return std::string(v->get_string());
}

}  // namespace

// Picked at compile time from the target macros; any other target gets "unknown", which then has
// to appear as a key in "platforms".
std::string_view this_platform() {
#if defined(_WIN32) && (defined(__x86_64__) || defined(_M_X64))
  return "windows-x86_64";
#elif defined(_WIN32) && (defined(__aarch64__) || defined(_M_ARM64))
  return "windows-aarch64";
#elif defined(__linux__) && defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
  return "linux-aarch64";
#else
  return "unknown";
#endif
}

std::expected<Release, std::string> read_version_manifest(std::string_view json,
                                                          std::string_view platform) {
  boost::system::error_code ec;
  // The error_code overload reports malformed JSON as text instead of throwing.
  const auto doc = boost::json::parse(json, ec);
  if (ec) return std::unexpected(fmt::format("sürüm bildirimi JSON değil: {}", ec.message()));
  if (!doc.is_object())
    return std::unexpected(std::string("sürüm bildirimi bir JSON nesnesi değil"));
  const object& root = doc.get_object();

  Release r;
  auto version = string_at(root, "version", "");
  if (!version) return std::unexpected(version.error());
  auto parsed = parse_version(*version);
  if (!parsed) return std::unexpected("sürüm bildirimindeki sürüm geçersiz: " + parsed.error());
  // version_text keeps the exact manifest string, leading 'v' included, beside the parsed fields.
  r.version_text = std::move(*version);
  r.version = std::move(*parsed);

  auto notes = optional_string_at(root, "notes");
  if (!notes) return std::unexpected(notes.error());
  r.notes = std::move(*notes);
  auto date = optional_string_at(root, "pub_date");
  if (!date) return std::unexpected(date.error());
  r.pub_date = std::move(*date);

  auto platforms = object_at(root, "platforms", "");
  if (!platforms) return std::unexpected(platforms.error());
  const std::string_view where = "\"platforms\" içinde ";
  // Only the requested platform's entry is read, so other entries go unchecked.
  auto entry = object_at(**platforms, platform, where);
  if (!entry) return std::unexpected(entry.error());
  const std::string in_entry = fmt::format("\"platforms\".\"{}\" içinde ", platform);
  auto url = string_at(**entry, "url", in_entry);
  if (!url) return std::unexpected(url.error());
  auto signature = string_at(**entry, "signature", in_entry);
  if (!signature) return std::unexpected(signature.error());
  // url and signature are stored only after both have been read, and any earlier error returns no
  // Release.
  r.url = std::move(*url);
  r.signature = std::move(*signature);
  return r;
}

}  // namespace platform::updater
