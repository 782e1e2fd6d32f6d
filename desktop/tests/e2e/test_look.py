"""End-to-end cases of what the user sees of a failed file opening, the note-delete question and
the small windows' edges, in the real program under its own Xvfb and openbox: clicks and keys
through the X server, the pages looked into through nesk-probe.

    test_look.py PROGRAM CASE"""

import json
import os
import sys
from pathlib import Path

from harness import TITLES, Session, item, run_case, today, wait_for
from helpers import (SCREEN, WINDOWS, Picture, capture_screen, check, contrast, luminance,
                    press_until_visible, seed, window_origin)


def path_without(program_name):
    """The test's PATH less every folder that holds a program of this name."""
    folders = os.environ.get("PATH", "").split(os.pathsep)
    return os.pathsep.join(f for f in folders if not (Path(f or ".") / program_name).exists())


def click_in_main(session, css):
    """A click through the X server on the middle of the first element of the main page that
    matches `css`."""
    x, y = window_origin(session, session.windows("Nesk", visible=True)[0])
    left, top, width, height = session.eval("main", f"""
        const box = document.querySelector({json.dumps(css)}).getBoundingClientRect();
        return [box.left, box.top, box.width, box.height];""")
    session.click(x + round(left + width / 2), y + round(top + height / 2), 1)


def toast_text(session):
    return session.eval("main", """
        const toast = document.querySelector('.toast');
        return toast ? toast.textContent : null;""")


def missing_editor_is_named_in_the_toast(program):
    """With the default editor command "code -r" and no code installed, clicking a reference to
    a file that exists names the program that could not be started."""
    with Session(program) as session:
        project = Path(session.root) / "project"
        (project / "notes").mkdir(parents=True)
        (project / "notes" / "todo.txt").write_text("milk\n")
        session.env["PATH"] = path_without("code")
        seed(session, {today(): [item("ref", "Read @notes/todo.txt")]},
             {"basePath": str(project), "theme": "dark"})
        wait_for("the reference", lambda: session.eval(
            "main", "return document.querySelectorAll('.file-ref').length === 1;"))
        click_in_main(session, ".file-ref")
        shown = wait_for("the toast", lambda: toast_text(session))
        check(shown == 'Could not open file: the editor command "code" was not found',
              f"the toast read {shown!r}")
        session.screenshot("main", "look-missing-editor-toast")


NOTE = {"id": "groceries", "name": "Groceries", "content": "milk",
        "updated": "2026-01-01T10:00:00.000Z"}


def stored_note_ids(session):
    return [row[0] for row in session.query("SELECT id FROM notes")]


def shown_named(session, title):
    """The program's mapped windows with exactly this title, small ones (a dialog) included."""
    found = []
    for window in session.search("--onlyvisible", "--pid", str(session.nesk.pid), "--name",
                                 f"^{title}$"):
        size = session.command("xdotool", "getwindowgeometry", window)
        if size.returncode == 0 and "Geometry: 1x1" not in size.stdout:
            found.append(window)
    return found


def ask_to_delete(session, main, known):
    """Clicks the note's delete button through the X server and waits for the question: a window
    of the program titled "Nesk", a dialog for the main window, with the keyboard focus."""
    click_in_main(session, "#btn-delete-note")

    # The button's tooltip is a window of the program titled "Nesk" too.
    def question():
        return [w for w in shown_named(session, "Nesk") if w != main and w not in known
                and "_NET_WM_WINDOW_TYPE_DIALOG" in session.command(
                    "xprop", "-id", w, "_NET_WM_WINDOW_TYPE").stdout]

    dialog = wait_for("the question's own dialog", question)[0]
    props = session.properties(dialog, "WM_NAME", "WM_TRANSIENT_FOR", "_NET_WM_STATE")
    check('WM_NAME(STRING) = "Nesk"' in props or 'WM_NAME(UTF8_STRING) = "Nesk"' in props,
          f"the dialog's title: {props}")
    check(f"window id # {hex(int(main))}" in props, f"the dialog's parent: {props}")
    check("_NET_WM_STATE_MODAL" in props, f"the dialog is modal: {props}")
    wait_for("the dialog to take the focus", lambda: session.active_window() == dialog)
    return dialog


def note_delete_asks_in_the_programs_own_dialog(program):
    """Deleting a note asks "Delete note "Groceries"?" in a dialog of the program's own, titled
    "Nesk", over the main window; Escape answers Cancel and keeps the note, Return answers OK and
    deletes it."""
    with Session(program) as session:
        wait_for("the tables", lambda: len(session.query(
            "SELECT name FROM sqlite_master WHERE type = 'table'")) == 3)

        def seed_note(_data_dir):
            session.execute("INSERT INTO notes (id, name, content, updated) VALUES (?, ?, ?, ?)",
                            NOTE["id"], NOTE["name"], NOTE["content"], NOTE["updated"])

        session.restart(between=seed_note)
        session.pages_ready()
        main = session.windows("Nesk", visible=True)[0]
        session.eval("main", "showTab('notes'); selectNote('groceries');")

        dialog = ask_to_delete(session, main, [])
        capture_screen(session, "look-note-delete-dialog",
                       (*window_origin(session, main), 900, 700))
        session.key("Escape")
        wait_for("Cancel to close the dialog", lambda: dialog not in shown_named(session, "Nesk"))
        check(session.eval("main", "return activeNoteId;") == "groceries",
              "Cancel kept the note selected")
        check(stored_note_ids(session) == ["groceries"], "Cancel kept the note stored")

        dialog = ask_to_delete(session, main, [dialog])
        session.key("Return")
        wait_for("OK to close the dialog", lambda: dialog not in shown_named(session, "Nesk"))
        wait_for("the deletion to be stored", lambda: stored_note_ids(session) == [])
        check(session.eval("main", "return [activeNoteId, notes.length];") == [None, 0],
              "OK deleted the note")


# --- the small windows' edges ------------------------------------------------------------------

SMALL_WINDOWS = {"picker": "ctrl+shift+space", "adder": "ctrl+shift+a"}
SIZES = {label: size for _, label, size, _ in WINDOWS}


def store_theme(session, theme):
    """The theme the small windows take at their next showing."""
    session.execute("INSERT OR REPLACE INTO settings (id, data) VALUES (1, ?)",
                    json.dumps({"theme": theme}))


def show_small_window(session, label):
    window = press_until_visible(session, SMALL_WINDOWS[label], TITLES[label])
    wait_for(f"{label} to take the focus", lambda: session.active_window() == window)
    return window


def hide_small_window(session, label, window):
    session.key("Escape")
    wait_for(f"{label} to hide", lambda: window not in session.windows(TITLES[label], True))


def centred_content(label):
    """Where a small window's page lies on the screen once shown: centred."""
    width, height = SIZES[label]
    return ((SCREEN[0] - width) // 2, (SCREEN[1] - height) // 2, width, height)


def small_windows_have_an_edge_without_a_compositor(program):
    """Without a compositor (openbox alone) Quick Pick and Quick Add show on the main page, which
    has the same background, with an edge that stands out from their own background by the 3:1
    that the parts of a control need, on every side, in both themes."""
    with Session(program) as session:
        session.pages_ready()
        for theme in ("light", "dark"):
            store_theme(session, theme)
            for label in SMALL_WINDOWS:
                window = show_small_window(session, label)
                wait_for(f"{label} in the {theme} theme", lambda: session.eval(
                    label, "return document.documentElement.classList.contains('dark');")
                    == (theme == "dark"))
                x, y = window_origin(session, window)
                width, height = SIZES[label]
                check(session.geometry(window)[2:] == (width, height),
                      f"{label} is {session.geometry(window)[2:]} without a compositor")
                shot = Picture(capture_screen(session, f"look-edge-{label}-{theme}",
                                              (x - 8, y - 8, width + 16, height + 16)))
                # Each side's middle: its outermost pixel, and the page's background 4px in.
                sides = {"top": ((width // 2, 0), (width // 2 + 40, 4)),
                         "bottom": ((width // 2, height - 1), (width // 2, height - 5)),
                         "left": ((0, height // 2), (4, height // 2)),
                         "right": ((width - 1, height // 2), (width - 5, height // 2))}
                for side, (edge, inside) in sides.items():
                    shown = [shot.at(8 + px, 8 + py) for px, py in (edge, inside)]
                    ratio = contrast(*shown)
                    check(ratio >= 3, f"{label}, {theme}: the {side} edge {shown[0]} against "
                                      f"the page's {shown[1]} is {ratio:.2f}:1")
                hide_small_window(session, label, window)


# A desktop whose window manager composites and takes GTK's own frames: xfwm4, with its settings
# daemon on the session's bus, told to draw no shadow of its own under normal windows, as GNOME's
# and KDE's draw none under a frameless one.
XFCONFD = "/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"
COMPOSITED = ("import os, gi; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; "
              "print(Gdk.Display.open(os.environ['DISPLAY']).get_default_screen().is_composited())")


def start_compositing_window_manager(session):
    session.start_companion([XFCONFD])
    wait_for("xfconfd", lambda: session.command(
        "xfconf-query", "-c", "xfwm4", "-p", "/general/show_frame_shadow", "-n", "-t", "bool",
        "-s", "false").returncode == 0)
    session.start_companion(["xfwm4", "--replace", "--compositor=on", "--vblank=off",
                             "--sm-client-disable"])

    def compositing():
        answer = session.command("/usr/bin/python3", "-c", COMPOSITED).stdout.strip()
        supported = session.tool("xprop", "-root", "_NET_SUPPORTED")
        return answer == "True" and "_GTK_FRAME_EXTENTS" in supported

    wait_for("xfwm4 to composite", compositing)


def mean_luminance(picture, box):
    left, top, right, bottom = box
    values = [luminance(picture.at(x, y)) for x in range(left, right) for y in range(top, bottom)]
    return sum(values) / len(values)


def small_windows_cast_a_shadow_with_a_compositor(program):
    """Under a compositor that draws no shadow of its own under them, Quick Pick and Quick Add
    cast their own: the band just outside their page, over the main page, is darker with the
    window shown than without it. GTK draws it into the window's alpha, outside the page, and
    tells the window manager where the window itself lies."""
    session = Session(program, bus=True,
                      prepare=lambda _data_dir: start_compositing_window_manager(session))
    with session:
        session.pages_ready()
        main = session.windows("Nesk", visible=True)[0]
        # The main page, light, lies behind the middle of the screen where the small windows show.
        session.tool("xdotool", "windowmove", "--sync", main, "190", "150")
        for label in SMALL_WINDOWS:
            x, y, width, height = centred_content(label)
            area = (x - 30, y - 30, width + 60, height + 60)
            before = Picture(capture_screen(session, f"look-shadow-{label}-before", area))
            window = show_small_window(session, label)
            # The band under the page, 3 to 11 px below it, across its middle half.
            band = (30 + width // 4, 30 + height + 3, 30 + 3 * width // 4, 30 + height + 11)
            page = (30, 30, 30 + width, 30 + height)

            def drawn():
                """The screen once the compositor has drawn the window: its page differs from what
                lay there before."""
                after = Picture(capture_screen(session, f"look-shadow-{label}", area))
                changed = abs(mean_luminance(after, page) - mean_luminance(before, page))
                return changed > 0.005 and after

            after = wait_for(f"{label} on the screen", drawn)
            darker = mean_luminance(after, band) / mean_luminance(before, band)
            check(darker < 0.85, f"under {label} the main page is {darker:.2f} as bright as before")
            extents = session.properties(window, "_GTK_FRAME_EXTENTS")
            check("_GTK_FRAME_EXTENTS(CARDINAL)" in extents, f"{label}'s frame: {extents}")
            hide_small_window(session, label, window)


CASES = [missing_editor_is_named_in_the_toast, note_delete_asks_in_the_programs_own_dialog,
         small_windows_have_an_edge_without_a_compositor,
         small_windows_cast_a_shadow_with_a_compositor]

if __name__ == "__main__":
    run_case(CASES, sys.argv)
