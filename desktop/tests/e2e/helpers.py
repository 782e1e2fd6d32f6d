"""What several end-to-end cases do to the program and look at in it: checks, the windows and
their keys, the tray, the pages' elements, the store, screen pictures."""

import contextlib
import json
import re
import sqlite3
import subprocess
from pathlib import Path

from gi.repository import GLib

from harness import SCREENSHOT_DIR, Failure, Timeout, today, wait_for

SCREEN = (1280, 1024)

# Title, label, inner size, shown at start.
WINDOWS = [("Nesk", "main", (900, 700), True), ("Quick Pick", "picker", (420, 320), False),
           ("Quick Add", "adder", (420, 400), False)]

DEFAULT_HOTKEYS = {
    "showMain": "CommandOrControl+Shift+N",
    "showPicker": "CommandOrControl+Shift+Space",
    "showAdder": "CommandOrControl+Shift+A",
    "showNotes": "CommandOrControl+Shift+M",
}


def check(condition, message):
    if not condition:
        raise Failure(message)


def press_until_visible(session, combo, title):
    """The hotkeys are registered by a thread after set-up: press until the window shows."""
    def shown():
        session.key(combo)
        try:
            return wait_for(f"{title} after {combo}", lambda: session.windows(title, True), 1.0)
        except Failure:
            return None

    return wait_for(f"{combo} to show {title}", shown)[0]


def assert_centred(session, window, size):
    x, y, width, height = session.geometry(window)
    check((width, height) == size, f"size {(width, height)}, expected {size}")
    expected = ((SCREEN[0] - size[0]) // 2, (SCREEN[1] - size[1]) // 2)
    check(abs(x - expected[0]) <= 1 and abs(y - expected[1]) <= 1,
          f"position {(x, y)}, expected the centre {expected}")


def seen(session, label, event):
    """How many of this event the test's own listener in that page has counted."""
    return session.events_seen(label).get(event, 0)


def main_visible(session):
    return session.windows("Nesk", visible=True)


def hide_main_by_close_request(session):
    wait_for("the main window", lambda: main_visible(session))
    session.tool("wmctrl", "-c", "Nesk")
    wait_for("the main window to hide", lambda: not main_visible(session))
    check(session.running(), "a close request on the main window ended the program")


def open_tray_menu(session, icon):
    known = session.visible_program_windows()
    session.click(*icon, 3)
    menu = session.new_popup(known)
    return session.geometry(menu)


def click_menu_item(session, menu, index, count=2):
    x, y, width, height = menu
    session.click(x + width // 2, y + height * (2 * index + 1) // (2 * count), 1)


def seed(session, days, settings=None):
    """Restarts the program with these days (and settings) stored in app.db beforehand."""
    wait_for("app.db", lambda: session.query("SELECT COUNT(*) FROM nesks"))

    def store(_data_dir):
        with contextlib.closing(sqlite3.connect(session.database)) as db, db:
            db.executemany("INSERT OR REPLACE INTO nesks (date, items) VALUES (?, ?)",
                           [(day, json.dumps(items)) for day, items in days.items()])
            if settings is not None:
                db.execute("INSERT OR REPLACE INTO settings (id, data) VALUES (1, ?)",
                           (json.dumps(settings),))

    session.restart(store)
    session.pages_ready()


def badge(session):
    return session.eval("main", """
        const badge = document.getElementById('item-count');
        return badge.classList.contains('hidden') ? null : badge.textContent;""")


def window_origin(session, window):
    """Where the window's inside starts on the screen (xdotool's geometry is off by the frame)."""
    info = session.tool("xwininfo", "-id", window)
    return tuple(int(re.search(rf"Absolute upper-left {axis}:\s+(-?\d+)", info).group(1))
                 for axis in "XY")


def text_point(session, text, fraction):
    """The screen point at this fraction of the width of the text of the row with that text,
    halfway down: the web view fills the main window."""
    x, y = window_origin(session, session.windows("Nesk", visible=True)[0])
    left, top, width, height = session.eval("main", f"""
        const span = [...document.querySelectorAll('#nesk-list .nesk-item-wrapper > div > span')]
          .find((s) => s.textContent === {json.dumps(text)});
        const box = span.getBoundingClientRect();
        return [box.left, box.top, box.width, box.height];""")
    return (x + round(left + width * fraction), y + round(top + height / 2))


def double_click_until_editing(session, text):
    """Double-clicks the row's text until its inline editor opens: on a busy machine the two
    clicks may come further apart than a double-click's time and count as two single ones."""
    for _ in range(5):
        session.tool("xdotool", "mousemove", "--sync", *map(str, text_point(session, text, 0.5)),
                     "click", "--repeat", "2", "1")
        try:
            wait_for("the inline editor", lambda: session.eval(
                "main", "return document.activeElement.isContentEditable;"), patience=1.5)
            return
        except Timeout:
            continue
    raise Failure("five double-clicks opened no inline editor")


@contextlib.contextmanager


def store_locked(session):
    """Another connection holds app.db's write lock (past the program's 5 s busy wait) until the
    block ends."""
    db = sqlite3.connect(session.database, timeout=5, isolation_level=None)
    try:
        db.execute("BEGIN IMMEDIATE")
        yield
    finally:
        db.execute("ROLLBACK")
        db.close()


TOASTS_SEEN = "Symbol.for('nesk-e2e-toasts')"


def watch_toasts(session):
    """Keeps the text of every toast the main page shows from now on, in the page's memory: a
    toast lasts only a moment."""
    session.eval("main", f"""
        window[{TOASTS_SEEN}] = [];
        new MutationObserver((changes) => {{
          for (const change of changes)
            for (const node of change.addedNodes)
              if (node.classList && node.classList.contains('toast'))
                window[{TOASTS_SEEN}].push(node.textContent);
        }}).observe(document.body, {{ childList: true }});""")


def toasts(session):
    return session.eval("main", f"return window[{TOASTS_SEEN}];")


def stored_texts(session, date=None):
    return [(entry["text"], entry["checked"]) for entry in session.day(date or today()) or []]


def click_element(session, expression):
    """A real click on the middle of the main page's element that the expression finds."""
    x, y = window_origin(session, session.windows("Nesk", visible=True)[0])
    left, top, width, height = session.eval("main", f"""
        const element = {expression};
        element.scrollIntoView({{ block: 'center', inline: 'center' }});
        const box = element.getBoundingClientRect();
        return [box.left, box.top, box.width, box.height];""")
    session.click(x + round(left + width / 2), y + round(top + height / 2), 1)


def stored_settings(session):
    rows = session.query("SELECT data FROM settings")
    return json.loads(rows[0][0]) if rows else None


def dialog_open(session):
    return session.eval("main", """
        return !document.getElementById('settings-overlay').classList.contains('hidden');""")


def click(session, element_id):
    session.eval("main", f"document.getElementById({json.dumps(element_id)}).click();")


ITEM = "org.kde.StatusNotifierItem"


ITEM_PATH = "/StatusNotifierItem"


MENU = "com.canonical.dbusmenu"


def registered_item(watcher, count=1):
    """The bus name of the program's item, once the watcher has had `count` registrations."""
    names = wait_for("the tray item's registration", lambda: len(watcher.registered()) >= count
                     and watcher.registered())
    return names[-1]


def item_properties(session, service):
    (values,) = session.bus_call(service, ITEM_PATH, "org.freedesktop.DBus.Properties", "GetAll",
                                 "(s)", (ITEM,))
    return values


def menu_entries(session, service, menu_path):
    """(id, label) of each entry of the item's menu, in order."""
    _, (_, _, children) = session.bus_call(service, menu_path, MENU, "GetLayout", "(iias)",
                                           (0, -1, []))
    return [(child[0], child[1].get("label")) for child in children]


def click_entry(session, service, menu_path, label):
    entries = dict((text, entry_id) for entry_id, text in menu_entries(session, service, menu_path))
    session.bus_call(service, menu_path, MENU, "Event", "(isvu)",
                     (entries[label], "clicked", GLib.Variant("i", 0), 0))


def nesk_beside(program):
    return str(Path(program).with_name("nesk"))


def show_through_command(session, program, label, event):
    """`nesk --show LABEL` once the pages are ready; returns once the window's page has handled
    that one showing."""
    session.pages_ready()
    session.watch_events(label, [event])
    done = session.command(nesk_beside(program), "--show", label)
    check(done.returncode == 0, f"nesk --show {label} ended with {done.returncode}: {done.stderr}")
    wait_for(f"the {label} page to handle its showing", lambda: seen(session, label, event) == 1)


# Writes a PNG of a part of the test's screen as the X server shows it, window manager and
# compositor included.
CAPTURE = """
import os, sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
out, x, y, width, height = sys.argv[1], *map(int, sys.argv[2:])
root = Gdk.Display.open(os.environ["DISPLAY"]).get_default_screen().get_root_window()
Gdk.pixbuf_get_from_window(root, x, y, width, height).savev(out, "png", [], [])
"""


def capture_screen(session, name, box):
    """build/screenshots/NAME.png of the screen's rectangle (x, y, width, height)."""
    SCREENSHOT_DIR.mkdir(parents=True, exist_ok=True)
    path = SCREENSHOT_DIR / f"{name}.png"
    subprocess.run(["/usr/bin/python3", "-c", CAPTURE, str(path), *map(str, box)],
                   env=session.env, check=True, capture_output=True, timeout=60)
    return path


class Picture:
    """The pixels of a PNG, read without a display."""

    def __init__(self, path):
        import gi
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import GdkPixbuf
        image = GdkPixbuf.Pixbuf.new_from_file(str(path))
        self.width, self.height = image.get_width(), image.get_height()
        self._stride, self._step = image.get_rowstride(), image.get_n_channels()
        self._bytes = image.get_pixels()

    def at(self, x, y):
        start = y * self._stride + x * self._step
        return tuple(self._bytes[start:start + 3])


def luminance(rgb):
    def linear(value):
        value /= 255
        return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4
    return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2])


def contrast(a, b):
    light, dark = sorted((luminance(a), luminance(b)), reverse=True)
    return (light + 0.05) / (dark + 0.05)


# A window of another program, which a new window takes the focus from.
OTHER_WINDOW = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Other program")
window.set_default_size(300, 200)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""
