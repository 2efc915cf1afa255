# Encrypt and Decrypt with Orvelle Tandemvale in the right-click menu of
# GNOME Files (Nautilus 43 and later), loaded by nautilus-python from
# /usr/share/nautilus-python/extensions/.
#
# GNOME Files offers a desktop entry only for the types it names, and the
# encrypt entry names application/octet-stream, which GIO gives only to
# files of no known type; this extension reaches every file.

import os

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import GObject, Gio, Nautilus  # noqa: E402

PROGRAM = "tandemvale"
ENCRYPTED_TYPE = "application/x-aes-crypt"


def local_regular_file(file_info):
    """The path of a regular file on this machine as bytes, or None: the
    window opens paths, and encrypts one file, never a folder."""
    if file_info.get_file_type() != Gio.FileType.REGULAR:
        return None
    path = file_info.get_location().get_path()
    # PyGObject hands a name that is not UTF-8 over with its stray bytes
    # escaped into the text (surrogateescape); only the bytes name the file.
    return None if path is None else os.fsencode(path)


def start_window(mode, path):
    # GLib.spawn_async takes text only and cannot encode such a name, so the
    # window would start without its file. Gio.Subprocess takes bytes, looks
    # the program up on PATH and reaps the child itself, so no zombie stays
    # behind in GNOME Files.
    Gio.Subprocess.new([PROGRAM.encode(), mode.encode(), path], Gio.SubprocessFlags.NONE)


class TandemvaleMenu(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, files):
        # The window takes one file at a time.
        if len(files) != 1:
            return []
        path = local_regular_file(files[0])
        if path is None:
            return []
        if files[0].is_mime_type(ENCRYPTED_TYPE):
            item = Nautilus.MenuItem(
                name="OrvelleTandemvale::decrypt",
                label="Decrypt with Orvelle Tandemvale",
                tip="Decrypt this AES Crypt file with its password",
                icon="org.orvelle.Tandemvale",
            )
            mode = "-d"
        else:
            item = Nautilus.MenuItem(
                name="OrvelleTandemvale::encrypt",
                label="Encrypt with Orvelle Tandemvale",
                tip="Encrypt this file with a password into the AES Crypt format",
                icon="org.orvelle.Tandemvale",
            )
            mode = "-e"
        item.connect("activate", lambda _item: start_window(mode, path))
        return [item]
