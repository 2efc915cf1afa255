"""The GNOME Files extension, loaded as nautilus-python loads it (through the
Nautilus 4.0 typelib) and handed file-info objects of real files: which files
get which entry, and what activating one starts.

    test_nautilus_extension.py EXTENSION MIME_XML

MIME_XML, the package's AES Crypt type, is added to a private copy of the
MIME database, since the type of .aes files decides the entry. A program
named like the window, first on PATH, writes down its arguments.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import types
import unittest

SKIPPED = 77  # CTest's SKIP_RETURN_CODE for this test

try:
    import gi

    gi.require_version("Nautilus", "4.0")
    from gi.repository import GObject, Gio, Nautilus
except (ImportError, ValueError) as missing:
    print(f"skipped: the Nautilus 4.0 typelib cannot be loaded ({missing}); "
          "install python3-gi and gir1.2-nautilus-4.0")
    sys.exit(SKIPPED)

EXTENSION, MIME_XML = sys.argv[1:3]
del sys.argv[1:3]

ENCRYPT = ("OrvelleTandemvale::encrypt", "Encrypt with Orvelle Tandemvale", "-e")
DECRYPT = ("OrvelleTandemvale::decrypt", "Decrypt with Orvelle Tandemvale", "-d")


class FileInfo(GObject.Object, Nautilus.FileInfo):
    """What GNOME Files hands an extension for one file, answered from the
    file itself through GIO, as GNOME Files answers it."""

    def __init__(self, location, file_type=None, content_type=None):
        super().__init__()
        self.location = location
        if file_type is None:
            info = location.query_info("standard::type,standard::content-type",
                                       Gio.FileQueryInfoFlags.NONE, None)
            file_type, content_type = info.get_file_type(), info.get_content_type()
        self.file_type = file_type
        self.content_type = content_type

    def do_get_location(self):
        return self.location

    def do_get_uri(self):
        return self.location.get_uri()

    def do_get_uri_scheme(self):
        return self.location.get_uri_scheme()

    def do_get_name(self):
        return self.location.get_basename()

    def do_is_gone(self):
        return False

    def do_get_file_type(self):
        return self.file_type

    def do_is_directory(self):
        return self.file_type == Gio.FileType.DIRECTORY

    def do_get_mime_type(self):
        return self.content_type

    def do_is_mime_type(self, mime_type):
        return Gio.content_type_is_a(self.content_type, mime_type)


def load_extension():
    # Loaded from its file, as Nautilus's Python loader does, not from a package.
    module = types.ModuleType("orvelle_tandemvale")
    module.__file__ = EXTENSION
    with open(EXTENSION, encoding="utf-8") as source:
        exec(compile(source.read(), EXTENSION, "exec"), module.__dict__)
    return module


class NautilusExtensionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="tandemvale-nautilus-")
        cls.folder = os.path.join(cls.scratch, "files")
        os.mkdir(cls.folder)
        cls.record = os.path.join(cls.scratch, "started-with")
        bin_folder = os.path.join(cls.scratch, "bin")
        os.mkdir(bin_folder)
        stand_in = os.path.join(bin_folder, "tandemvale")
        with open(stand_in, "w") as script:
            # NUL after each argument: a name may hold a newline.
            script.write('#!/bin/sh\nprintf "%s\\0" "$@" > "$0.tmp" && mv "$0.tmp" '
                         f'"{cls.record}"\n')
        os.chmod(stand_in, 0o755)
        os.environ["PATH"] = bin_folder + os.pathsep + os.environ.get("PATH", "")

        # Read by GIO at its first type lookup, which comes after this.
        share = os.path.join(cls.scratch, "share")
        os.environ["XDG_DATA_DIRS"] = os.pathsep.join(
            [share, os.environ.get("XDG_DATA_DIRS", "/usr/local/share:/usr/share")])
        os.environ["XDG_DATA_HOME"] = os.path.join(cls.scratch, "no-user-data")
        mime = os.path.join(share, "mime")
        os.makedirs(os.path.join(mime, "packages"))
        shutil.copy(MIME_XML, os.path.join(mime, "packages"))
        subprocess.run(["update-mime-database", mime], check=True)

        cls.menu = load_extension().TandemvaleMenu()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def make_file(self, name, content):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as file:
            file.write(content)
        return path

    def items_for(self, *paths):
        return self.menu.get_file_items([FileInfo(Gio.File.new_for_path(p)) for p in paths])

    def assert_one_item(self, items, entry):
        self.assertEqual([(i.props.name, i.props.label) for i in items], [entry[:2]])

    def test_files_get_the_entry_of_their_type(self):
        cases = [
            ("report.pdf", b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", "application/pdf", ENCRYPT),
            ("picture.png", b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "image/png", ENCRYPT),
            ("notes.txt", b"plain words\n", "text/plain", ENCRYPT),
            ("unknown", b"\x00\x01\x02\x03\xff\xfe", "application/octet-stream", ENCRYPT),
            ("report.pdf.aes", b"AES\x02\x00" + bytes(64), "application/x-aes-crypt", DECRYPT),
            # Named for nothing, known by its first bytes.
            ("backup", b"AES\x02\x00" + bytes(64), "application/x-aes-crypt", DECRYPT),
        ]
        for name, content, content_type, entry in cases:
            with self.subTest(name=name):
                path = self.make_file(name, content)
                self.assertEqual(FileInfo(Gio.File.new_for_path(path)).get_mime_type(), content_type)
                self.assert_one_item(self.items_for(path), entry)

    def test_no_entry_for_folders_and_what_the_window_cannot_open(self):
        folder = os.path.join(self.folder, "archive.aes")
        os.mkdir(folder)
        first = self.make_file("first.txt", b"one\n")
        second = self.make_file("second.txt", b"two\n")
        remote = FileInfo(Gio.File.new_for_uri("sftp://example.org/report.pdf"),
                          Gio.FileType.REGULAR, "application/pdf")
        cases = {
            "a folder": [FileInfo(Gio.File.new_for_path(folder))],
            "a file and a folder": [FileInfo(Gio.File.new_for_path(p)) for p in (first, folder)],
            "two files": [FileInfo(Gio.File.new_for_path(p)) for p in (first, second)],
            "a file with no local path": [remote],
            "nothing": [],
        }
        for what, files in cases.items():
            with self.subTest(what):
                self.assertEqual(self.menu.get_file_items(files), [])

    def test_activating_starts_the_window_on_the_file(self):
        cases = [
            ("my report.pdf", b"%PDF-1.7\n", ENCRYPT),
            ("my report.pdf.aes", b"AES\x02\x00" + bytes(64), DECRYPT),
            # Names reach the program as their bytes, whatever they hold.
            # Python holds a name that is not UTF-8 with its stray bytes
            # escaped (surrogateescape), as PyGObject hands it over.
            (os.fsdecode(b"not utf-8 \xff\xfe.txt"), b"plain words\n", ENCRYPT),
            (os.fsdecode(b"latin-1 r\xe9sum\xe9.pdf.aes"), b"AES\x02\x00" + bytes(64), DECRYPT),
            ("line\nbreak\tand \x1b[31mescape.txt", b"plain words\n", ENCRYPT),
            ("quotes ' \" and $(id) `id`.txt", b"plain words\n", ENCRYPT),
            ("-e", b"plain words\n", ENCRYPT),
            ("long " + "n" * 240 + ".txt", b"plain words\n", ENCRYPT),
        ]
        for name, content, entry in cases:
            with self.subTest(name=name):
                path = self.make_file(name, content)
                items = self.items_for(path)
                self.assert_one_item(items, entry)
                if os.path.exists(self.record):
                    os.remove(self.record)
                items[0].activate()
                self.assertEqual(self.wait_for_start(), [entry[2].encode(), os.fsencode(path)])

    def wait_for_start(self):
        # The program starts apart from GNOME Files; its arguments arrive
        # when it has run.
        deadline = time.monotonic() + 60
        while not os.path.exists(self.record):
            if time.monotonic() > deadline:
                self.fail("activating the entry started no program")
            time.sleep(0.05)
        with open(self.record, "rb") as record:
            return record.read().split(b"\0")[:-1]


if __name__ == "__main__":
    unittest.main(verbosity=2)
