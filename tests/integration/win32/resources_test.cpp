// The resources of velundar.exe as Windows itself reads them: GetFileVersionInfoW, and
// FindResource/LoadResource on the program loaded as data.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <vector>

#include "files.hpp"
#include "platform/os/paths.hpp"

namespace velundar {
namespace {

// The program's path arrives as UTF-8 in a macro and is converted, so a non-ASCII build path still
// opens.
const std::filesystem::path kClient = platform::os::path_from_utf8(VELUNDAR_CLIENT_EXE);

// Looks up one string under the 000004b0 block of StringFileInfo. Returns "(yok)" when the entry
// is missing. len counts the terminating NUL, so one character is dropped, and a zero len gives an
// empty string.
std::wstring version_text(const std::vector<char>& info, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT len = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
  if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &len) || !value)
    return L"(yok)";
  return std::wstring(value, len > 0 ? len - 1 : 0);
}

TEST(ClientResources, VersionInformationAsWindowsReadsIt) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(kClient.c_str(), &ignored);
  // Zero means there is no version resource or the file cannot be read. The system error code is
  // shown.
  ASSERT_GT(size, 0u) << GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(kClient.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  // The root key "\\" returns the fixed block.
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, (0u << 16) | 1u);
  EXPECT_EQ(fixed->dwFileVersionLS, (7u << 16) | 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, (0u << 16) | 1u);
  EXPECT_EQ(fixed->dwProductVersionLS, (7u << 16) | 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  EXPECT_EQ(version_text(info, L"CompanyName"), L"net");
  EXPECT_EQ(version_text(info, L"FileDescription"), L"VELUNDAR");
  EXPECT_EQ(version_text(info, L"FileVersion"), L"0.1.7");
  EXPECT_EQ(version_text(info, L"ProductName"), L"VELUNDAR");
  EXPECT_EQ(version_text(info, L"ProductVersion"), L"0.1.7");
}

// Returns the resource's bytes, or an empty string when FindResourceW finds nothing or
// LockResource gives null. The length comes from SizeofResource, so embedded NULs are kept.
std::string resource(HMODULE m, LPCWSTR type, LPCWSTR name) {
  HRSRC r = FindResourceW(m, name, type);
  if (!r) return {};
  HGLOBAL g = LoadResource(m, r);
  const auto* p = static_cast<const char*>(LockResource(g));
  return p ? std::string(p, SizeofResource(m, r)) : std::string();
}

TEST(ClientResources, IconGroupAndManifestLoadFromTheProgram) {
  // Loading as a data file and image resource maps the program for its resources without running
  // any of its code.
  HMODULE m = LoadLibraryExW(kClient.c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(m, nullptr) << GetLastError();

  const auto ico = testing::read_file(std::string(VELUNDAR_SOURCE_DIR) + "/icons/icon.ico");
  ASSERT_TRUE(ico);
  // Reads a little-endian 32-bit value at `at` in the .ico bytes. For example, bytes 0x16 0x00
  // 0x00 0x00 give 22.
  const auto u32 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>((*ico)[at])) |
           static_cast<size_t>(static_cast<unsigned char>((*ico)[at + 1])) << 8 |
           static_cast<size_t>(static_cast<unsigned char>((*ico)[at + 2])) << 16 |
           static_cast<size_t>(static_cast<unsigned char>((*ico)[at + 3])) << 24;
  };
  const std::string group = resource(m, RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  // 90 bytes: a 6-byte header and six 14-byte entries, so exactly six images.
  ASSERT_EQ(group.size(), 6u + 6 * 14);
  std::vector<int> sizes;
  for (int i = 0; i < 6; ++i) {
    const auto* e = reinterpret_cast<const unsigned char*>(group.data() + 6 + 14 * i);
    // An entry's first byte is the width, and 0 stands for 256.
    sizes.push_back(e[0] == 0 ? 256 : e[0]);
    // Bytes 12–13 of the entry are the little-endian id of the RT_ICON resource that holds this
    // image.
    const WORD id = static_cast<WORD>(e[12] | e[13] << 8);
    const std::string png = resource(m, RT_ICON, MAKEINTRESOURCEW(id));
    EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n")) << "image " << i;
    // In the .ico file the entries are 16 bytes long after the same header, with the size at 8 and
    // the data offset at 12. For i = 1 the entry starts at 22, so the size is at 30 and the offset
    // at 34.
    const size_t entry = 6 + 16 * static_cast<size_t>(i);  // the same image in icons/icon.ico
    EXPECT_TRUE(png == ico->substr(u32(entry + 12), u32(entry + 8))) << "image " << i;
  }
  // Sizes in entry order, which must match the order in the source icon.
  EXPECT_EQ(sizes, (std::vector<int>{32, 16, 24, 48, 64, 256}));

  const std::string manifest = resource(m, RT_MANIFEST, MAKEINTRESOURCEW(1));
  // The manifest must declare the common-controls assembly in version 6.0.0.0.
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos)
      << manifest;
  FreeLibrary(m);
}

}  // namespace
}  // namespace velundar
