"""The WiX source that packaging/windows/make_wxs.py writes for Velkar's Windows installer: what
goes into the program folder, the names it refuses, the component GUIDs an upgrade relies on,
and the product versions. (scripts/check-package-windows builds and installs the MSI itself
under Wine.)"""

import os
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "packaging", "windows"))
import make_wxs  # noqa: E402

WIX = "{http://schemas.microsoft.com/wix/2006/wi}"


def write(path, text="x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class Folder:
    """A scratch folder with a deploy folder and an images folder in it."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.deploy = os.path.join(self.root, "deploy")
        self.images = os.path.join(self.root, "images")
        self.out = os.path.join(self.root, "out")
        for folder in (self.deploy, self.images, self.out):
            os.makedirs(folder)

    def add(self, relative, where="deploy"):
        write(os.path.join(getattr(self, where), relative), relative)

    def make(self, images=True, version="1.0.12"):
        text, files = make_wxs.make(self.deploy, self.images if images else None, version,
                                    self.out)
        return ET.fromstring(text.encode("utf-8")), files

    def close(self):
        self.tmp.cleanup()


def program_folder(root):
    """{path in the program folder: (component GUID, source)} of a generated WiX source."""
    found = {}

    def walk(directory, path):
        for child in directory:
            if child.tag == WIX + "Directory":
                walk(child, path + child.get("Name") + "/")
            elif child.tag == WIX + "Component":
                for file in child.findall(WIX + "File"):
                    found[path + file.get("Name")] = (child.get("Guid"), file.get("Source"))

    walk(root.find(".//%sDirectory[@Id='INSTALLDIR']" % WIX), "")
    return found


class ProgramFolder(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.close)

    def test_every_file_of_the_deploy_folder_and_the_images_once(self):
        f = self.folder
        for name in ("velkar.exe", "velkar-dock.exe", "Qt6Core.dll", "platforms/qwindows.dll",
                     "styles/qmodernwindowsstyle.dll", "Pennebilde æøå.txt"):
            f.add(name)
        for name in ("KVTIDR.S32", "LBBV0237.S32"):
            f.add(name, "images")
        root, _ = f.make()
        files = program_folder(root)
        self.assertEqual(sorted(files), sorted([
            "velkar.exe", "velkar-dock.exe", "Qt6Core.dll", "platforms/qwindows.dll",
            "styles/qmodernwindowsstyle.dll", "Pennebilde æøå.txt", "KVTIDR.S32",
            "LBBV0237.S32"]))
        # wixl finds a source relative to the WiX source's folder.
        for name, (_, source) in files.items():
            self.assertFalse(os.path.isabs(source), source)
            with open(os.path.join(f.out, source), encoding="utf-8") as data:
                self.assertEqual(data.read(), name, source)
        # Every component is 64-bit and in the feature; the shortcut starts velkar.exe.
        components = root.findall(".//%sComponent" % WIX)
        self.assertTrue(all(c.get("Win64") == "yes" for c in components))
        refs = {r.get("Id") for r in root.findall(".//%sFeature/%sComponentRef" % (WIX, WIX))}
        self.assertEqual(refs, {c.get("Id") for c in components})
        program = root.find(".//%sFile[@Name='velkar.exe']" % WIX).get("Id")
        shortcut = root.find(".//%sShortcut" % WIX)
        self.assertEqual(shortcut.get("Target"), "[#%s]" % program)
        self.assertEqual(shortcut.get("WorkingDirectory"), "INSTALLDIR")

    def test_without_images_the_deploy_folder_alone(self):
        self.folder.add("velkar.exe")
        self.folder.add("KVTIDR.S32", "images")
        root, _ = self.folder.make(images=False)
        self.assertEqual(sorted(program_folder(root)), ["velkar.exe"])

    def test_component_guids_follow_the_path_in_the_program_folder(self):
        # The same path gives the same GUID wherever the deploy folder lies, whatever the case
        # of its letters (Windows ignores it), and whether it came with the images or not.
        first, second = Folder(), Folder()
        self.addCleanup(first.close)
        self.addCleanup(second.close)
        for name in ("velkar.exe", "platforms/qwindows.dll", "LBBV0237.S32"):
            first.add(name)
        for name in ("velkar.exe", "PLATFORMS/QWindows.dll"):
            second.add(name)
        second.add("lbbv0237.s32", "images")
        a = {path.lower(): guid for path, (guid, _) in program_folder(first.make()[0]).items()}
        b = {path.lower(): guid for path, (guid, _) in program_folder(second.make()[0]).items()}
        self.assertEqual(a, b)
        self.assertEqual(len(set(a.values())), 3)  # and different paths, different GUIDs
        # The Start menu entry's component is the same in every version.
        guids = {f.make(version=v)[0].find(".//%sComponent[@Id='StartMenu']" % WIX).get("Guid")
                 for f, v in ((first, "1.0.12"), (second, "2.0.0"))}
        self.assertEqual(len(guids), 1)


class Refused(unittest.TestCase):
    def setUp(self):
        self.folder = Folder()
        self.addCleanup(self.folder.close)

    def refuses(self, *expected):
        with self.assertRaises(make_wxs.PackageError) as caught:
            self.folder.make()
        for text in expected:
            self.assertIn(text, str(caught.exception))

    def test_names_that_windows_or_the_installer_cannot_carry(self):
        cases = [
            ("a colon", "kl:1.txt", "character that Windows does not allow"),
            ("a tab", "a\tb.txt", "character that Windows does not allow"),
            ("a device name", "CON", "name that Windows does not allow"),
            ("a device name with an extension", "nul.txt", "name that Windows does not allow"),
            ("a trailing dot", "fil.", "name that Windows does not allow"),
            ("a trailing blank", "fil ", "name that Windows does not allow"),
            ("a dollar", "pris$.txt", 'has a "$"'),
            ("outside Windows-1252", "Giellaŋ.txt", "outside Windows-1252"),
            ("in a subfolder", "platforms/aux.dll", "name that Windows does not allow"),
            ("a bad folder name", "plat:forms/qwindows.dll", "character that Windows"),
        ]
        for what, name, message in cases:
            with self.subTest(what):
                folder = Folder()
                try:
                    folder.add("velkar.exe")
                    folder.add(name)
                    with self.assertRaises(make_wxs.PackageError) as caught:
                        folder.make()
                    self.assertIn(message, str(caught.exception))
                finally:
                    folder.close()

    def test_two_names_that_differ_only_in_case(self):
        for what, where in (("in the deploy folder", "deploy"), ("an image", "images")):
            with self.subTest(what):
                folder = Folder()
                try:
                    folder.add("velkar.exe")
                    folder.add("KVTIDR.S32")
                    folder.add("kvtidr.s32", where)
                    with self.assertRaises(make_wxs.PackageError) as caught:
                        folder.make()
                    self.assertIn("twice", str(caught.exception))
                finally:
                    folder.close()

    def test_a_folder_among_the_images(self):
        self.folder.add("velkar.exe")
        self.folder.add("gamle/KVTIDR.S32", "images")
        self.refuses("gamle", "may only hold files")

    def test_a_deploy_folder_without_the_program(self):
        self.folder.add("velkar-dock.exe")
        self.refuses("has no velkar.exe")


class Versions(unittest.TestCase):
    def test_the_next_version_up_bounds_the_older_ones(self):
        for version, following in (("1.0.12", "1.0.13"), ("1.0.65535", "1.1.0"),
                                   ("1.255.65535", "2.0.0"), ("0.0.0", "0.0.1")):
            with self.subTest(version):
                self.assertEqual(make_wxs.msi_version(version), (version, following))

    def test_versions_an_msi_cannot_take(self):
        for version in ("1.0", "1.0.12.3", "v1.0.12", "256.0.0", "1.256.0", "1.0.65536", ""):
            with self.subTest(version):
                with self.assertRaises(make_wxs.PackageError):
                    make_wxs.msi_version(version)

    def test_the_versions_in_the_upgrade_table(self):
        folder = Folder()
        self.addCleanup(folder.close)
        folder.add("velkar.exe")
        root, _ = folder.make(version="1.0.12")
        self.assertEqual(root.find(WIX + "Product").get("Version"), "1.0.12")
        rows = {row.get("Property"): row for row in root.iter(WIX + "UpgradeVersion")}
        self.assertEqual(rows["VELKAR_OLDER"].get("Maximum"), "1.0.13")
        self.assertEqual(rows["VELKAR_OLDER"].get("IncludeMaximum"), "no")
        self.assertEqual(rows["VELKAR_NEWER"].get("Minimum"), "1.0.12")
        self.assertEqual(rows["VELKAR_NEWER"].get("IncludeMinimum"), "no")
        self.assertEqual(rows["VELKAR_NEWER"].get("OnlyDetect"), "yes")
        self.assertEqual(root.find(WIX + "Product").get("UpgradeCode"), make_wxs.UPGRADE_CODE)


if __name__ == "__main__":
    unittest.main()
