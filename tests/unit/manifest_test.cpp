/*
 * Tests the context generated at build time: the loading page served for every local path, the
 * product identity and main-window settings, the updater plugin block with its public key, and the
 * icon file whose 32-pixel image is the window icon. Each test builds the context anew from the
 * embedded assets, so the tests share no state. The ICO and PNG helpers read the icon file's
 * directory and decode its entries through libpng's simplified API.
 */
#include "manifest/manifest.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include "base64.hpp"
#include "client_info.hpp"
#include "files.hpp"
#include "scoped_env.hpp"
#include "velundar/product.hpp"

namespace velundar {
namespace {

// Its size is pinned below at 233 bytes, so the text itself is checked as well as the served copy.
const std::string kPage =
    "<!doctype html>"
    "<meta charset=\"utf-8\">"
    "<title>Tembris POS</title>"
    "<body style=\"font-family:sans-serif;background:#0f172a;color:#e2e8f0;display:grid;"
    "place-items:center;height:100vh;margin:0\">"
    "<div>Sunucuya ba\xC4\x9Flan\xC4\xB1l\xC4\xB1yor\xE2\x80\xA6</div>"
    "</body>\n";

TEST(LoadingPage, IsServedByteForByteForEveryLocalPath) {
  ASSERT_EQ(kPage.size(), 233u);
  const auto m = generated_context(embedded_assets());
  // There is one asset only, so every path below must resolve to it: empty, root, nested,
  // doubled-slash and escaped names alike.
  ASSERT_EQ(m.assets.size(), 1u);
  for (const char* path : {"", "/", "index.html", "/index.html", "/giris", "/a/b/c", "x.html",
                           "/deep/index.html", "//", "/%20"}) {
    const std::string* page = platform::shell::lookup_asset(m.assets, path);
    ASSERT_NE(page, nullptr) << path;
    EXPECT_EQ(*page, kPage) << path;
  }
}

TEST(Configuration, HoldsTheProductIdentityAndTheMainWindow) {
  const auto m = generated_context(embedded_assets());
  EXPECT_EQ(m.config.product_name, "VELUNDAR");
  EXPECT_EQ(m.config.version, "0.1.7");
  EXPECT_EQ(product::start_failure, "VELUNDAR istemcisi başlatılamadı");
  // The version the client reports must equal the configured one.
  EXPECT_EQ(client_info()->as_object().at("version"), m.config.version.c_str());
  EXPECT_EQ(m.package.version, (platform::shell::SemVer{0, 1, 7}));
  EXPECT_EQ(m.package.name, "VELUNDAR");
  EXPECT_EQ(m.package.authors, "Tembris");
  EXPECT_EQ(m.package.description, "VELUNDAR kasa istemcisi");
  EXPECT_EQ(m.package.identifier, "tembris-pos-istemci");
  EXPECT_EQ(m.config.frontend_dist, "../dist");
  EXPECT_TRUE(m.config.with_global_script_api);
  EXPECT_FALSE(m.config.csp.has_value());
  EXPECT_FALSE(m.config.dev_url.has_value());
  EXPECT_EQ(m.config.bundle_icons, (std::vector<std::string>{"icons/icon.ico", "icons/icon.png"}));
  EXPECT_EQ(m.injected_scripts, (std::vector<std::string>{"shell", "process", "updater"}));

  ASSERT_EQ(m.config.windows.size(), 1u);
  const auto& w = m.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "VELUNDAR");
  EXPECT_EQ(w.url.scheme(), "https");
  EXPECT_EQ(w.url.path(), "/giris");
  EXPECT_TRUE(w.url.host().ends_with(".velundar.com.tr"));  // a sub-domain of the first domain
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 1024);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_TRUE(w.maximized);
  EXPECT_FALSE(w.fullscreen);
  EXPECT_FALSE(w.max_width.has_value());
}

TEST(Configuration, UpdaterBlockHasItsKeysInOrder) {
  const auto m = generated_context(embedded_assets());
  ASSERT_EQ(m.config.plugins.size(), 1u);
  // boost::json objects keep insertion order, so iterating gives the keys in the order the block
  // was built.
  const auto& block = m.config.plugins.at("updater").as_object();
  std::vector<std::string> keys;
  for (const auto& kv : block) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"dangerousInsecureTransportProtocol", "endpoints",
                                            "pubkey", "windows"}));
  EXPECT_EQ(block.at("dangerousInsecureTransportProtocol"), true);
  const auto& endpoints = block.at("endpoints").as_array();
  ASSERT_EQ(endpoints.size(), 1u);
  const std::string endpoint(endpoints[0].as_string());
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/istemci/latest.json")) << endpoint;
  EXPECT_EQ(boost::json::serialize(block.at("windows")), R"({"installMode":"passive"})");

  const std::string pubkey(block.at("pubkey").as_string());
  // The key is the base64 of a whole minisign key file: a comment line, then a base64 key line
  // that is decoded in turn.
  EXPECT_EQ(pubkey.size(), 152u);
  auto file = decode_base64_arg(pubkey);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(file->starts_with("untrusted comment: minisign public key ")) << *file;
  // Everything after the first line break is the key line; with no break, npos + 1 wraps to 0 and
  // gives the whole file.
  const auto key_line = file->substr(file->find('\n') + 1);
  auto key = decode_base64_arg(key_line);
  ASSERT_TRUE(key.has_value()) << key_line;
  EXPECT_EQ(key->size(), 42u);  // "Ed", key id, 32-byte Ed25519 key
  EXPECT_EQ(key->substr(0, 2), "Ed");
}

// One icon image: its side in pixels and its PNG bytes.
struct IcoEntry {
  int size;
  std::string png;
};

// Reads the little-endian icon directory: reserved 0, type 1 and the image count at offsets 0, 2
// and 4, then 16-byte entries from offset 6. The checks are EXPECTs, so a bad header is reported
// without stopping the parse.
std::vector<IcoEntry> read_ico(const std::string& d) {
  auto u16 = [&](size_t at) {
    return static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1]) << 8;
  };
  auto u32 = [&](size_t at) {
    return static_cast<size_t>(u16(at)) | static_cast<size_t>(u16(at + 2)) << 16;
  };
  std::vector<IcoEntry> out;
  EXPECT_EQ(u16(0), 0);
  EXPECT_EQ(u16(2), 1);
  for (int i = 0; i < u16(4); ++i) {
    const size_t e = 6 + 16 * static_cast<size_t>(i);
    const int dim = static_cast<unsigned char>(d[e]);
    EXPECT_EQ(u16(e + 6), 32) << "bits per pixel";
    // A width byte of 0 means 256; entry bytes 8 and 12 give the image's length and file offset,
    // which the second entry holds at 30 and 34.
    out.push_back({dim == 0 ? 256 : dim, d.substr(u32(e + 12), u32(e + 8))});
  }
  return out;
}

std::vector<unsigned char> decode_png(const std::string& png, png_uint_32* w, png_uint_32* h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE for RGBA is width × height × 4, which is 4096 for 32 × 32; a stride of 0 packs
  // the rows end to end.
  std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
  *w = image.width;
  *h = image.height;
  return rgba;
}

TEST(Icons, IconFileHoldsSixPngImagesInOrderAndTheWindowIconIsItsDecoded32) {
  auto ico = testing::read_file(std::string(VELUNDAR_SOURCE_DIR) + "/icons/icon.ico");
  ASSERT_TRUE(ico);
  const auto entries = read_ico(*ico);
  std::vector<int> sizes;
  for (const auto& e : entries) {
    sizes.push_back(e.size);
    ASSERT_TRUE(e.png.starts_with("\x89PNG\r\n\x1a\n"));
    png_uint_32 w, h;
    decode_png(e.png, &w, &h);
    EXPECT_EQ(w, static_cast<png_uint_32>(e.size));
    EXPECT_EQ(h, static_cast<png_uint_32>(e.size));
  }
  // Order matters: the 32-pixel image comes first, and entries[0] below is taken as the window
  // icon's source.
  EXPECT_EQ(sizes, (std::vector<int>{32, 16, 24, 48, 64, 256}));

  png_uint_32 w, h;
  const auto rgba = decode_png(entries[0].png, &w, &h);
  const auto m = generated_context(embedded_assets());
  EXPECT_EQ(m.window_icon.width, 32u);
  EXPECT_EQ(m.window_icon.height, 32u);
  ASSERT_EQ(m.window_icon.rgba.size(), 4096u);
  EXPECT_EQ(m.window_icon.rgba, rgba);

  // The PNG icon is only checked for the PNG signature.
  auto png = testing::read_file(std::string(VELUNDAR_SOURCE_DIR) + "/icons/icon.png");
  ASSERT_TRUE(png && png->starts_with("\x89PNG\r\n\x1a\n"));
}

}  // namespace
}  // namespace velundar
