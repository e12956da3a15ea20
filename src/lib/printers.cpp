/*
 * Lists installed Windows printers and prints a PNG on one of them, both through PowerShell. For
 * an image, the bytes go to a private temporary file. image_print_script then fills the escaped
 * path and printer name into a fixed script, which scales the image to the page width and prints
 * it. The file is removed whatever the outcome.
 */
#include "printers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "platform/os/paths.hpp"
#include "platform/os/process_self.hpp"
#include "powershell.hpp"
#include "text.hpp"

namespace velundar {
namespace {

constexpr const char* kPrinterListScript =
    "Get-Printer -ErrorAction SilentlyContinue | Select-Object -ExpandProperty Name";

// An empty first line, then sixteen lines, each ended by a line feed.
constexpr std::string_view kImageScript = R"ps(
Add-Type -AssemblyName System.Drawing
$img = [System.Drawing.Image]::FromFile('{0}')
try {
    $doc = New-Object System.Drawing.Printing.PrintDocument
    $doc.PrinterSettings.PrinterName = '{1}'
    if (-not $doc.PrinterSettings.IsValid) { throw "Windows yazıcısı bulunamadı: {1}" }
    $doc.DefaultPageSettings.Margins = New-Object System.Drawing.Printing.Margins(0, 0, 0, 0)
    $doc.add_PrintPage({
        param($s, $e)
        $w = $e.PageBounds.Width
        $h = [int]($img.Height * ($w / $img.Width))
        $e.Graphics.DrawImage($img, 0, 0, $w, $h)
        $e.HasMorePages = $false
    })
    $doc.Print()
} finally { $img.Dispose() }
)ps";

}  // namespace

platform::shell::Result list_windows_printers(platform::os::ProcessRunner& processes) {
  auto out = run_powershell(kPrinterListScript, processes);
  if (!out) return std::unexpected(std::move(out).error());
  boost::json::array names;
  // Empty output gives an empty array, not an error.
  for (auto& line : non_empty_trimmed_lines(*out)) names.emplace_back(std::move(line));
  return names;
}

std::string image_print_script(std::string_view image_path, std::string_view printer) {
  // The placeholders in order: the path (single-quoted), the printer (single-quoted), the
  // printer (double-quoted).
  const std::string values[] = {ps_single_quoted(image_path), ps_single_quoted(printer),
                                ps_double_quoted(printer)};
  std::string s;
  size_t from = 0;
  for (const std::string& value : values) {
    // Each round takes whichever placeholder comes next in the text, so values are filled in text
    // order: path, printer, printer. For example, starting from 0, the first one found is {0}.
    const size_t at = std::min(kImageScript.find("{0}", from), kImageScript.find("{1}", from));
    s.append(kImageScript.substr(from, at - from)).append(value);
    // Every placeholder is three characters long, so copying resumes right after it.
    from = at + 3;
  }
  s.append(kImageScript.substr(from));
  return s;
}

platform::shell::Result print_windows_image(const std::string& printer, std::string_view png,
                                            platform::os::ProcessRunner& processes,
                                            platform::os::TempFolder& temp) {
  const std::filesystem::path image =
      temp.path() / fmt::format("tembris-fis-{}.png", platform::os::current_process_id());
  if (auto written = temp.write_private_file(image, png); !written)
    return std::unexpected(fmt::format("geçici dosya yazılamadı: {}", written.error()));
  auto run =
      run_powershell(image_print_script(platform::os::path_to_utf8(image), printer), processes);
  // The file is removed before the result is checked, so a failed run leaves no image behind.
  temp.remove(image);
  if (!run) return std::unexpected(std::move(run).error());
  return nullptr;
}

}  // namespace velundar
