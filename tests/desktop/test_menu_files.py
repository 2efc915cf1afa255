"""The right-click menu files of Nemo, Dolphin and Thunar, read as the file
managers read them (GLib key files) with every key each one needs.

    test_menu_files.py FILEMANAGERS_FOLDER
"""

import os
import sys
import unittest

from gi.repository import GLib

FOLDER = sys.argv.pop(1)
ICON = "org.orvelle.Tandemvale"
AES_TYPE = "application/x-aes-crypt"
LABELS = {"-e": "Encrypt with Orvelle Tandemvale", "-d": "Decrypt with Orvelle Tandemvale"}


def key_file(name):
    keys = GLib.KeyFile()
    keys.load_from_file(os.path.join(FOLDER, name), GLib.KeyFileFlags.NONE)
    return keys


def has_key(keys, group, key):
    return key in keys.get_keys(group)[0]


def command(keys, group):
    return GLib.shell_parse_argv(keys.get_string(group, "Exec"))[1]


class MenuFilesTest(unittest.TestCase):
    def assert_list(self, keys, group, key, expected):
        # A list ends with a semicolon; KIO reads ExcludeServiceTypes alone
        # as a comma-separated list, where one would become part of the type.
        self.assertTrue(keys.get_value(group, key).endswith(";"), key)
        self.assertEqual(keys.get_string_list(group, key), expected, key)

    def test_nemo_actions(self):
        group = "Nemo Action"
        cases = [
            ("nemo/orvelle-tandemvale-encrypt.nemo_action", "-e", "Extensions", ["nodirs"]),
            ("nemo/orvelle-tandemvale-decrypt.nemo_action", "-d", "Mimetypes", [AES_TYPE]),
        ]
        for name, mode, selector, types in cases:
            with self.subTest(name):
                keys = key_file(name)
                self.assertEqual(keys.get_groups()[0], [group])
                self.assertEqual(keys.get_string(group, "Name"), LABELS[mode])
                # %f would be the display name; %F is the path.
                self.assertEqual(command(keys, group), ["tandemvale", mode, "%F"])
                self.assertEqual(keys.get_string(group, "Selection"), "s")
                # Unquoted, Nemo's own escaping cuts a name at a newline.
                self.assertEqual(keys.get_string(group, "Quote"), "double")
                self.assert_list(keys, group, selector, types)
                other = "Mimetypes" if selector == "Extensions" else "Extensions"
                self.assertFalse(has_key(keys, group, other))
                self.assert_list(keys, group, "Dependencies", ["tandemvale"])
                self.assertEqual(keys.get_string(group, "Icon-Name"), ICON)
                self.assertFalse(has_key(keys, group, "Active"))

    def test_dolphin_service_menus(self):
        entry = "Desktop Entry"
        cases = [
            ("dolphin/orvelle-tandemvale-encrypt.desktop", "-e", "encrypt",
             ["application/octet-stream"], AES_TYPE),
            ("dolphin/orvelle-tandemvale-decrypt.desktop", "-d", "decrypt", [AES_TYPE], None),
        ]
        for name, mode, action, types, excluded in cases:
            with self.subTest(name):
                keys = key_file(name)
                self.assertEqual(keys.get_string(entry, "Type"), "Service")
                self.assertEqual(keys.get_string_list(entry, "X-KDE-ServiceTypes"),
                                 ["KonqPopupMenu/Plugin"])
                self.assert_list(keys, entry, "MimeType", types)
                if excluded is None:
                    self.assertFalse(has_key(keys, entry, "ExcludeServiceTypes"))
                else:
                    self.assertEqual(keys.get_value(entry, "ExcludeServiceTypes"), excluded)
                self.assertEqual(keys.get_string(entry, "X-KDE-MaxNumberOfUrls"), "1")
                # A remote file would go through a local copy that stays in a
                # cache with the window's output beside it, never uploaded.
                self.assertEqual(keys.get_string(entry, "X-KDE-Protocols"), "file")
                self.assert_list(keys, entry, "Actions", [action])
                group = f"Desktop Action {action}"
                self.assertEqual(keys.get_groups()[0], [entry, group])
                self.assertEqual(keys.get_string(group, "Name"), LABELS[mode])
                self.assertEqual(keys.get_string(group, "Icon"), ICON)
                self.assertEqual(command(keys, group), ["tandemvale", mode, "%f"])

    def test_thunar_send_to_entries(self):
        entry = "Desktop Entry"
        cases = [
            # Every type but a folder's descends from application/octet-stream.
            ("thunar/orvelle-tandemvale-encrypt.desktop", "-e", ["application/octet-stream"]),
            ("thunar/orvelle-tandemvale-decrypt.desktop", "-d", [AES_TYPE]),
        ]
        for name, mode, types in cases:
            with self.subTest(name):
                keys = key_file(name)
                self.assertEqual(keys.get_string(entry, "Type"), "Application")
                self.assertEqual(keys.get_string(entry, "Name"), LABELS[mode])
                # The window takes one FILE: %f starts one window for each
                # selected file, where %F would start none (a misused
                # command line) for several.
                self.assertEqual(command(keys, entry), ["tandemvale", mode, "%f"])
                self.assert_list(keys, entry, "MimeType", types)
                self.assertEqual(keys.get_string(entry, "Icon"), ICON)


if __name__ == "__main__":
    unittest.main(verbosity=2)
