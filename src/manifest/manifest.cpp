/*
 * Turns the embedded JSON configuration, product constants and built-in assets into the shell's
 * ApplicationManifest. It fills the window, updater block, package data and command table. A
 * missing key or a wrong JSON type throws from Boost.JSON's accessors, and a bad address or
 * version throws runtime_error, so any such fault stops start-up.
 */
#include "manifest.hpp"

#include <boost/url/parse.hpp>
#include <stdexcept>

#include "velundar/product.hpp"

namespace velundar::embedded {
extern const std::string_view app_json;
extern const std::string_view capability_json;
extern const std::string_view index_html;
extern const std::string_view window_icon_rgba;
extern const std::string_view update_pubkey;
}  // namespace velundar::embedded

namespace velundar {
namespace {

using boost::json::object;

// at() throws on a missing key, and as_object()/as_string() throw on a value of another type.
const object& obj(const object& o, std::string_view key) { return o.at(key).as_object(); }
std::string str(const object& o, std::string_view key) {
  return std::string(o.at(key).as_string());
}

// Only an absolute URI passes. A relative path or an empty host part makes this throw with the
// text attached.
boost::urls::url parse_url(const std::string& text) {
  auto u = boost::urls::parse_absolute_uri(text);
  if (!u) throw std::runtime_error("geçersiz adres: " + text);
  return boost::urls::url(*u);
}

// "{firstDomain}" and the like in a capability text become the service's values.
std::string with_service(std::string text, const object& service) {
  for (const auto& [key, value] : service) {
    const std::string token = "{" + std::string(key) + "}";
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at))
      text.replace(at, token.size(), value.as_string());
  }
  return text;
}

std::vector<std::string> strings(const object& o, std::string_view key) {
  std::vector<std::string> out;
  for (const auto& s : o.at(key).as_array()) out.emplace_back(s.as_string());
  return out;
}

// The permission manifests and the capability resolved into the allowed-command table.
void resolve_permissions(ApplicationManifest& m, const object& service) {
  const object root = boost::json::parse(embedded::capability_json).as_object();
  // The platform's own permission manifests come first, and the application's manifest from the
  // capability file is added after them.
  m.permission_manifests = platform::shell::platform_permission_manifests();
  m.permission_manifests.push_back(
      platform::shell::permission_manifest_from_json(obj(root, "appManifest")));

  const object& cap = obj(root, "capability");
  platform::shell::Capability capability;
  capability.windows = strings(cap, "windows");
  capability.webviews = strings(cap, "webviews");
  capability.local = cap.at("local").as_bool();
  for (auto& r : strings(cap, "remote")) capability.remote.push_back(with_service(r, service));
  capability.permissions = strings(cap, "permissions");
  m.acl = platform::shell::resolve_capability(m.permission_manifests, capability, true);
}

platform::shell::SemVer parse_version(std::string_view text) {
  auto v = platform::shell::parse_semver(text);
  if (!v) throw std::runtime_error("geçersiz sürüm: " + std::string(text));
  return *v;
}

}  // namespace

AssetMap embedded_assets() { return {{"/index.html", std::string(embedded::index_html)}}; }

ApplicationManifest generated_context(AssetMap assets) {
  const object root = boost::json::parse(embedded::app_json).as_object();
  const object& service = obj(root, "service");
  const object& window = obj(root, "window");
  const object& updater = obj(root, "updater");
  const object& package = obj(root, "package");
  // Every server address is built as HTTPS on the configured host. The window's start page and the
  // updater endpoint both hang off this prefix.
  const std::string server = "https://" + str(service, "serverHost");

  ApplicationManifest m;
  platform::shell::Config& c = m.config;
  c.product_name = std::string(product::name);
  c.version = std::string(product::version);
  c.identifier = str(root, "identifier");

  platform::shell::WindowSettings w;
  w.label = str(window, "label");
  w.url = parse_url(server + str(window, "startPath"));
  w.title = std::string(product::name);
  // to_number<double> accepts integer or floating JSON numbers alike.
  w.width = window.at("width").to_number<double>();
  w.height = window.at("height").to_number<double>();
  w.min_width = window.at("minWidth").to_number<double>();
  w.min_height = window.at("minHeight").to_number<double>();
  w.maximized = window.at("maximized").as_bool();
  c.windows.push_back(std::move(w));

  c.frontend_dist = str(root, "frontendDist");
  c.with_global_script_api = root.at("withGlobalScriptApi").as_bool();
  for (const auto& icon : root.at("bundleIcons").as_array())
    c.bundle_icons.emplace_back(icon.as_string());

  object block;
  block["dangerousInsecureTransportProtocol"] =
      updater.at("dangerousInsecureTransportProtocol").as_bool();
  const std::string endpoint = server + str(updater, "endpointPath");
  // Parsed only to validate: a malformed endpoint throws now at start-up, and the text itself goes
  // into the block.
  parse_url(endpoint);
  block["endpoints"] = boost::json::array{boost::json::string(endpoint)};
  block["pubkey"] = std::string(embedded::update_pubkey);
  block["windows"] = object{{"installMode", str(obj(updater, "windows"), "installMode")}};
  c.plugins["updater"] = std::move(block);

  m.package.name = std::string(product::name);
  // The same product version text is kept as a string in the config and parsed as SemVer for the
  // package.
  m.package.version = parse_version(product::version);
  m.package.authors = str(package, "authors");
  m.package.description = str(package, "description");
  m.package.identifier = str(package, "identifier");

  resolve_permissions(m, service);

  m.assets = std::move(assets);
  // The embedded icon bytes are taken as 32 by 32 RGBA pixels, which is 4096 bytes.
  m.window_icon.width = 32;
  m.window_icon.height = 32;
  m.window_icon.rgba.assign(embedded::window_icon_rgba.begin(), embedded::window_icon_rgba.end());
  m.injected_scripts = {"shell", "process", "updater"};
  return m;
}

}  // namespace velundar
