#!/usr/bin/env python3
"""Reads the resources of the built velundar.exe back with pefile: the version resource and its
product texts, the icon group 32512 with the six images of icons/icon.ico, the manifest's
dependency on Common Controls 6.0.0.0.

  resources_test.py velundar.exe icons/icon.ico
"""
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

import pefile

EXE, ICO = sys.argv[1:3]
RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24


def resources(pe, kind):
    """{id: bytes} of one resource type, whatever the language."""
    out = {}
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id != kind:
            continue
        for r in t.directory.entries:
            for lang in r.directory.entries:
                d = lang.data.struct
                out[r.id] = pe.get_memory_mapped_image()[d.OffsetToData:d.OffsetToData + d.Size]
    return out


def ico_images(path):
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<H", data, 4)[0]
    out = []
    for i in range(count):
        w, h, _, _, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        out.append(((w or 256), (h or 256), planes, bits, data[offset:offset + size]))
    return out


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Resources only: the debug information makes a full parse slow.
        cls.pe = pefile.PE(EXE, fast_load=True)
        cls.pe.parse_data_directories(
            directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])

    def test_version_resource_holds_the_product_texts(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        want = [0, 1, 7, 0]
        ms = lambda hi, lo: [hi >> 16, hi & 0xFFFF, lo >> 16, lo & 0xFFFF]
        self.assertEqual(ms(fixed.FileVersionMS, fixed.FileVersionLS), want)
        self.assertEqual(ms(fixed.ProductVersionMS, fixed.ProductVersionLS), want)
        self.assertEqual(fixed.FileType, 1)  # VFT_APP
        tables = [t for fi in self.pe.FileInfo[0] if fi.Key == b"StringFileInfo"
                  for t in fi.StringTable]
        self.assertEqual([t.LangID for t in tables], [b"000004b0"])  # neutral, Unicode
        texts = {k.decode(): v.decode() for k, v in tables[0].entries.items()}
        self.assertEqual(texts, {"CompanyName": "net", "FileDescription": "VELUNDAR",
                                 "FileVersion": "0.1.7", "ProductName": "VELUNDAR",
                                 "ProductVersion": "0.1.7"})
        var = [v for fi in self.pe.FileInfo[0] if fi.Key == b"VarFileInfo" for v in fi.Var]
        self.assertEqual(var[0].entry, {b"Translation": "0x0000 0x04b0"})

    def test_icon_group_32512_holds_the_six_images_of_the_icon_file(self):
        groups = resources(self.pe, RT_GROUP_ICON)
        self.assertEqual(list(groups), [32512])
        group = groups[32512]
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        icons = resources(self.pe, RT_ICON)
        images = ico_images(ICO)
        self.assertEqual([i[0] for i in images], [32, 16, 24, 48, 64, 256])
        for i, (w, h, planes, bits, png) in enumerate(images):
            gw, gh, _, _, gplanes, gbits, gsize, icon_id = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * i)
            self.assertEqual(((gw or 256), (gh or 256), gplanes, gbits, gsize),
                             (w, h, planes, bits, len(png)), f"image {i}")
            self.assertTrue(png.startswith(b"\x89PNG\r\n\x1a\n"))
            self.assertEqual(icons[icon_id], png, f"image {i}")

    def test_manifest_requires_common_controls_6(self):
        manifests = resources(self.pe, RT_MANIFEST)
        self.assertEqual(list(manifests), [1])
        ns = {"a": "urn:schemas-microsoft-com:asm.v1"}
        root = ET.fromstring(manifests[1])
        ids = [d.attrib for d in root.findall("a:dependency/a:dependentAssembly/a:assemblyIdentity", ns)]
        self.assertEqual(ids, [{"type": "win32", "name": "Microsoft.Windows.Common-Controls",
                                "version": "6.0.0.0", "processorArchitecture": "*",
                                "publicKeyToken": "6595b64144ccf1df", "language": "*"}])

    def test_a_gui_program_for_64_bit_windows(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, 0x8664)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, 2)  # WINDOWS_GUI: no console


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
