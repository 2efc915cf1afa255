#!/usr/bin/python3
"""Drives the window through the desktop accessibility bus, as a screen
reader and a user who cannot see the window would: every focusable control
must carry a name that says what it is for, and encrypting, decrypting and
generating a password must work through accessible actions and text alone,
with each outcome heard from the events on the bus.

    bus_client.py TANDEMVALE          the checks; exit status 0 when all pass
    bus_client.py --dump TANDEMVALE   prints the accessible tree (role, name)
    bus_client.py --if-it-joins TANDEMVALE
                                      the checks, but a window that never joins
                                      the bus is reported as skipped (Qt 5.15)

Needs a display and a session bus (run-bus-test.sh starts them); starts the
accessibility bus itself, after the window. Runs on Debian's python3, which has pyatspi.
"""

import os
import subprocess
import sys
import tempfile
import time

# pyatspi and GLib are imported by join_the_bus(), once the window is up:
# importing pyatspi brings the accessibility bus up.
pyatspi = None
GLib = None

TITLE = "Orvelle Tandemvale"
WAIT_SECONDS = 30
JOIN_SECONDS = 10
JOIN_ATTEMPTS = 6
WINDOW_UP_SECONDS = 3

# Every control that takes the keyboard focus, as (role, name), on all three
# pages. Qt names the tab list after the current tab, and the tab bar's
# scroll buttons (hidden while every tab fits) itself.
FOCUSABLE = sorted([
    ("filler", "Tasks"),
    ("page tab list", "Encrypt"),
    ("page tab", "Encrypt"),
    ("page tab", "Decrypt"),
    ("page tab", "Pass Gen"),
    ("push button", "Scroll Left"),
    ("push button", "Scroll Right"),
    ("check box", "Delete Source"),
    ("text", "File to encrypt"),
    ("push button", "Encrypt"),
    ("push button", "Browse for the file to encrypt"),
    ("password text", "Password"),
    ("password text", "Confirm password"),
    ("push button", "Clear All"),
    ("check box", "Delete Source"),
    ("push button", "Decrypt"),
    ("password text", "Password"),
    ("text", "File to decrypt"),
    ("push button", "Browse for the file to decrypt"),
    ("push button", "Clear All"),
    ("check box", "Lower"),
    ("check box", "Numbers"),
    ("check box", "Upper"),
    ("check box", "Special"),
    ("text", "Generated passwords"),
    ("check box", "Use PPP Set"),
    ("push button", "Generate"),
    ("push button", "Clear All"),
    ("spin button", "Password length"),
])


class Failure(Exception):
    pass


class NeverJoined(Failure):
    pass


def walk(accessible, depth=0):
    yield accessible, depth
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            yield from walk(child, depth + 1)


def pump(seconds):
    """Lets the bus deliver events for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.02)


def wait_until(condition, what, seconds=WAIT_SECONDS):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        pump(0.1)
    raise Failure("timed out waiting for " + what)


def find_frame(process):
    def frame():
        if process.poll() is not None:
            raise Failure("the window exited with status %d" % process.returncode)
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            application = desktop.getChildAtIndex(index)
            if application is None or application.get_process_id() != process.pid:
                continue
            # Qt 5 tells no one when its window joins the application, so a
            # look before the window existed would stay in the cache.
            application.clear_cache()
            for child in range(application.childCount):
                window = application.getChildAtIndex(child)
                if window is not None and window.name == TITLE:
                    return window
        return None

    return wait_until(frame, "the window on the accessibility bus", JOIN_SECONDS)


class joined:  # what join_the_bus() started
    launcher = None
    listener = None


def join_the_bus():
    """Starts the accessibility bus and connects to it, with a listener.

    Qt 5.15's bridge, finding the bus already there at its start, may ask
    the registry to take the application in before its own connection to
    the bus is up ("Error in contacting registry: Not connected to D-Bus
    server") and never asks again. A bus that comes after the window is
    one it connects to first and registers on after. So the window is
    started first, and the bus after it, as a screen reader started later
    would."""
    global pyatspi, GLib
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
    owned = ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"]
    deadline = time.monotonic() + WAIT_SECONDS
    while b"boolean true" not in subprocess.run(owned, capture_output=True).stdout:
        if time.monotonic() > deadline:
            raise Failure("the accessibility bus did not start")
        time.sleep(0.1)
    import pyatspi
    from gi.repository import GLib
    # Listeners as soon as there is a bus: Qt sends only the events that
    # somebody listens to.
    joined.listener = StatusListener()
    joined.launcher = launcher


def start_window(program, folder):
    """Starts the window and returns it with its frame on the bus.

    Qt 5.15's bridge sometimes asks the registry to take the application in
    before its own connection to the accessibility bus is up ("Error in
    contacting registry: Not connected to D-Bus server") and never asks
    again: that window stays off the bus for good. Qt 6 joins every time.
    Only a window that never joins in several starts is a failure."""
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    launcher = None
    for attempt in range(1, JOIN_ATTEMPTS + 1):
        process = subprocess.Popen([program], env=environment, cwd=folder)
        if launcher is None:
            time.sleep(WINDOW_UP_SECONDS)
            join_the_bus()
            launcher = joined.launcher
        try:
            return process, find_frame(process)
        except Failure as failure:
            stop(process)
            if attempt == JOIN_ATTEMPTS:
                raise NeverJoined("the window never joined the accessibility bus in %d starts" % attempt)
            print("start %d: %s; starting the window again" % (attempt, failure))
    raise AssertionError("unreachable")


def stop(process):
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def dump(frame):
    for accessible, depth in walk(frame):
        states = accessible.getState()
        marks = []
        if states.contains(pyatspi.STATE_FOCUSABLE):
            marks.append("focusable")
        description = accessible.description
        line = "%s%s %r" % ("  " * depth, accessible.getRoleName(), accessible.name)
        if description:
            line += " (description %r)" % description
        if marks:
            line += " [" + ", ".join(marks) + "]"
        print(line)


def focusable_controls(frame):
    return [accessible for accessible, _ in walk(frame)
            if accessible.getState().contains(pyatspi.STATE_FOCUSABLE)]


def check_names(frame):
    found = sorted((control.getRoleName(), control.name) for control in focusable_controls(frame))
    if found != FOCUSABLE:
        missing = [entry for entry in FOCUSABLE if entry not in found]
        unexpected = [entry for entry in found if entry not in FOCUSABLE]
        raise Failure("focusable controls differ: missing %s, unexpected %s" % (missing, unexpected))
    for role, name in found:
        if not name.strip(". "):
            raise Failure("a %s has no usable name: %r" % (role, name))
    print("names: all %d focusable controls named" % len(found))


def control(frame, role, name, index=0):
    matches = [accessible for accessible, _ in walk(frame)
               if accessible.getRoleName() == role and accessible.name == name]
    if len(matches) <= index:
        raise Failure("no %s named %r" % (role, name))
    return matches[index]


def press(accessible, wanted=("press", "click", "toggle", "activate")):
    actions = accessible.queryAction()
    names = [actions.getName(index).lower() for index in range(actions.nActions)]
    for action in wanted:
        if action in names:
            actions.doAction(names.index(action))
            return
    raise Failure("%s %r offers no press action (only %s)" %
                  (accessible.getRoleName(), accessible.name, names))


def type_into(accessible, text):
    if not accessible.queryEditableText().setTextContents(text):
        raise Failure("could not type into %r" % accessible.name)


def text_of(accessible):
    content = accessible.queryText()
    return content.getText(0, content.characterCount)


class StatusListener:
    """Collects what a screen reader hears from the status line: the
    notification shown again with every message, spoken by its name. Qt's
    name-change event carries no name, and by the time a client reads the
    name it may be a later message's: only the last of a quick run of
    messages (the notice before an encryption, then its outcome) is sure to
    be heard, as with a screen reader."""

    def __init__(self):
        self.heard = []
        pyatspi.Registry.registerEventListener(self.shown, "object:state-changed:showing")

    def shown(self, event):
        try:
            if event.detail1 == 1 and event.source.getRoleName() == "notification":
                self.heard.append(event.source.name)
        except Exception:
            pass

    def expect(self, message):
        wait_until(lambda: message in self.heard,
                   "the status line to announce %r (heard %s)" % (message, self.heard))
        print("heard: %r" % message)
        # What the same change still sends must not count for the next one.
        pump(0.5)
        self.heard.clear()


def select_tab(frame, title, button):
    """Presses the tab titled `title`; its page is up once its `button`
    shows (Qt marks no tab as selected)."""
    press(control(frame, "page tab", title))
    page_button = control(frame, "push button", button)
    wait_until(lambda: page_button.getState().contains(pyatspi.STATE_SHOWING), "the %s page" % title)


def check_status_line(frame):
    notifications = [accessible for accessible, _ in walk(frame)
                     if accessible.getRoleName() == "notification"]
    if len(notifications) != 1:
        raise Failure("expected the status line as one notification, found %d" % len(notifications))
    status = notifications[0]
    if status.parent.getRoleName() != "status bar":
        raise Failure("the status line is not inside the status bar")
    if status.name != "Ready.":
        raise Failure("the status line reads %r, not 'Ready.'" % status.name)
    for accessible, _ in walk(status.parent):
        if accessible.getState().contains(pyatspi.STATE_FOCUSABLE):
            raise Failure("the status bar takes the focus")
    print("status line: a notification in the status bar, reading %r" % status.name)


def encrypt_and_decrypt(frame, listener, folder):
    plain = os.path.join(folder, "letter.txt")
    content = os.urandom(100000)
    with open(plain, "wb") as handle:
        handle.write(content)

    select_tab(frame, "Encrypt", "Encrypt")
    type_into(control(frame, "text", "File to encrypt"), plain)
    type_into(control(frame, "password text", "Password", 0), "correct horse")
    type_into(control(frame, "password text", "Confirm password"), "correct horse")
    delete_source = control(frame, "check box", "Delete Source", 0)
    press(delete_source)
    wait_until(lambda: delete_source.getState().contains(pyatspi.STATE_CHECKED), "Delete Source ticked")
    press(control(frame, "push button", "Encrypt"))
    listener.expect("File encrypted successfully.")
    if os.path.exists(plain) or not os.path.exists(plain + ".aes"):
        raise Failure("encrypting did not replace the file by its encrypted copy")

    select_tab(frame, "Decrypt", "Decrypt")
    type_into(control(frame, "text", "File to decrypt"), plain + ".aes")
    type_into(control(frame, "password text", "Password", 1), "wrong horse")
    press(control(frame, "push button", "Decrypt"))
    listener.expect("Wrong password (or file is corrupted).")
    type_into(control(frame, "password text", "Password", 1), "correct horse")
    press(control(frame, "push button", "Decrypt"))
    listener.expect("File decrypted successfully.")
    with open(plain, "rb") as handle:
        if handle.read() != content:
            raise Failure("the decrypted file differs from the original")


def generate_password(frame, listener):
    select_tab(frame, "Pass Gen", "Generate")
    length = control(frame, "spin button", "Password length")
    length.queryValue().currentValue = 16
    wait_until(lambda: length.queryValue().currentValue == 16, "the length to become 16")
    press(control(frame, "push button", "Generate"))
    listener.expect("Password generated successfully.")
    passwords = text_of(control(frame, "text", "Generated passwords")).split()
    if len(passwords) != 1 or len(passwords[0]) != 16:
        raise Failure("expected one password of 16 characters, found %r" % passwords)
    press(control(frame, "push button", "Clear All", 2))
    listener.expect("All fields cleared.")


def main(arguments):
    dumping = arguments[:1] == ["--dump"]
    if dumping:
        arguments = arguments[1:]
    joining_is_optional = arguments[:1] == ["--if-it-joins"]
    if joining_is_optional:
        arguments = arguments[1:]
    if len(arguments) != 1:
        print(__doc__, file=sys.stderr)
        return 2

    with tempfile.TemporaryDirectory() as folder:
        process = None
        try:
            process, frame = start_window(arguments[0], folder)
            listener = joined.listener
            if dumping:
                dump(frame)
                return 0
            check_names(frame)
            check_status_line(frame)
            encrypt_and_decrypt(frame, listener, folder)
            generate_password(frame, listener)
        except NeverJoined as failure:
            if not joining_is_optional:
                print("FAILED: %s" % failure, file=sys.stderr)
                return 1
            print("skipped: %s: %s (Qt 5.15's bridge can register before its bus connection is up)"
                  % (arguments[0], failure))
            return 0
        except Failure as failure:
            print("FAILED: %s" % failure, file=sys.stderr)
            return 1
        finally:
            if process is not None:
                stop(process)
            if joined.launcher is not None:
                stop(joined.launcher)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
