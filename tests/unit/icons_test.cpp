// The icon file and the window icon decoded from it at build time (libpng: Linux build only).
#include <gtest/gtest.h>
#include <png.h>

#include "manifest/manifest.hpp"
#include "files.hpp"

namespace velundar {
namespace {

// One icon image: its side in pixels and the PNG bytes its directory entry points at.
struct IcoEntry {
  int size;
  std::string png;
};

// Reads the little-endian icon directory: reserved 0 at offset 0, type 1 at 2 and the image count
// at 4, then one 16-byte entry per image from offset 6. The checks are EXPECTs, so a bad header is
// reported and parsing goes on.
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
    // A width byte of 0 stands for 256.
    const int dim = static_cast<unsigned char>(d[e]);
    EXPECT_EQ(u16(e + 6), 32) << "bits per pixel";
    // Entry bytes 8 and 12 give the image's length and file offset; the second entry holds them at
    // 30 and 34.
    out.push_back({dim == 0 ? 256 : dim, d.substr(u32(e + 12), u32(e + 8))});
  }
  return out;
}

std::vector<unsigned char> decode_png(const std::string& png, png_uint_32* w, png_uint_32* h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  image.format = PNG_FORMAT_RGBA;
  // For RGBA, PNG_IMAGE_SIZE is width × height × 4, so 4096 bytes for 32 × 32; a stride of 0 below
  // packs the rows end to end.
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
  EXPECT_EQ(sizes, (std::vector<int>{32, 16, 24, 48, 64, 256}));

  png_uint_32 w, h;
  // entries[0] is the 32-pixel image, and the generated window icon must equal its decoded RGBA.
  const auto rgba = decode_png(entries[0].png, &w, &h);
  const auto m = generated_context(embedded_assets());
  EXPECT_EQ(m.window_icon.width, 32u);
  EXPECT_EQ(m.window_icon.height, 32u);
  ASSERT_EQ(m.window_icon.rgba.size(), 4096u);
  EXPECT_EQ(m.window_icon.rgba, rgba);

  auto png = testing::read_file(std::string(VELUNDAR_SOURCE_DIR) + "/icons/icon.png");
  ASSERT_TRUE(png && png->starts_with("\x89PNG\r\n\x1a\n"));
}

}  // namespace
}  // namespace velundar
