// Build tool: writes the 32-pixel image of an icon file as raw 32 x 32 RGBA.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: icon_rgba icon.ico out.rgba\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<unsigned char> ico((std::istreambuf_iterator<char>(in)), {});
  // ICO fields are little-endian: bytes 0x20 0x00 read as 32.
  auto u16 = [&](size_t at) { return ico[at] | (ico[at + 1] << 8); };
  auto u32 = [&](size_t at) {
    return std::uint32_t(ico[at]) | std::uint32_t(ico[at + 1]) << 8 |
           std::uint32_t(ico[at + 2]) << 16 | std::uint32_t(ico[at + 3]) << 24;
  };
  // Bytes 2 and 3 hold the type, 1 for an icon; bytes 4 and 5 hold the number of directory
  // entries.
  if (ico.size() < 6 || u16(2) != 1) return std::fprintf(stderr, "not an icon file\n"), 1;
  for (int i = 0; i < u16(4); ++i) {
    // Directory entries are 16 bytes each after the 6-byte header, so entry 2 starts at byte 38.
    const size_t e = 6 + 16 * static_cast<size_t>(i);
    // The first entry whose width and height bytes are both 32 is taken; the others are skipped.
    if (ico[e] != 32 || ico[e + 1] != 32) continue;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // The image's size is at entry offset 8 and its data offset at 12; only PNG-coded images read
    // here, others fail as "bad PNG".
    if (!png_image_begin_read_from_memory(&image, ico.data() + u32(e + 12), u32(e + 8)))
      return std::fprintf(stderr, "bad PNG: %s\n", image.message), 1;
    image.format = PNG_FORMAT_RGBA;
    // Asking for RGBA converts from whatever the PNG stores; for 32 x 32 this is 4096 bytes.
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows are packed one after another.
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
      return std::fprintf(stderr, "bad PNG: %s\n", image.message), 1;
    std::ofstream(argv[2], std::ios::binary)
        .write(reinterpret_cast<const char*>(rgba.data()),
               static_cast<std::streamsize>(rgba.size()));
    return 0;
  }
  std::fprintf(stderr, "no 32-pixel image\n");
  return 1;
}
