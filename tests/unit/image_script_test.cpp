#include <gtest/gtest.h>

#include "printers.hpp"

namespace velundar {
namespace {

// The printing script written out line by line, so a slip anywhere in it shows, not only in the
// three values put into it.
TEST(ImagePrintScript, IsTheSixteenLinesAfterAnEmptyOneWithTheValuesEscaped) {
  const std::string want =
      "\n"
      "Add-Type -AssemblyName System.Drawing\n"
      "$img = [System.Drawing.Image]::FromFile('/tmp/o''ne/tembris-fis-7.png')\n"
      "try {\n"
      "    $doc = New-Object System.Drawing.Printing.PrintDocument\n"
      "    $doc.PrinterSettings.PrinterName = 'Kasa''nın \xE2\x80\x99\xE2\x80\x99$x\"'\n"
      "    if (-not $doc.PrinterSettings.IsValid) { throw \"Windows yaz\xC4\xB1"
      "c\xC4\xB1s\xC4\xB1"
      " bulunamad\xC4\xB1: Kasa'n\xC4\xB1n \xE2\x80\x99`$x`\"\" }\n"
      "    $doc.DefaultPageSettings.Margins = New-Object System.Drawing.Printing.Margins(0, 0, 0, "
      "0)\n"
      "    $doc.add_PrintPage({\n"
      "        param($s, $e)\n"
      "        $w = $e.PageBounds.Width\n"
      "        $h = [int]($img.Height * ($w / $img.Width))\n"
      "        $e.Graphics.DrawImage($img, 0, 0, $w, $h)\n"
      "        $e.HasMorePages = $false\n"
      "    })\n"
      "    $doc.Print()\n"
      "} finally { $img.Dispose() }\n";
  EXPECT_EQ(image_print_script("/tmp/o'ne/tembris-fis-7.png", "Kasa'nın \xE2\x80\x99$x\""), want);
}

}  // namespace
}  // namespace velundar
