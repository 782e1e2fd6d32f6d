"""End-to-end cases of what the user sees of a failed file opening, the note-delete question and
the small windows' edges, in the real program under its own Xvfb and openbox: clicks and keys
through the X server, the pages looked into through nesk-probe.

    test_look.py PROGRAM CASE"""

import json
import os
import subprocess
import sys
from pathlib import Path

from harness import SCREENSHOT_DIR, Session, item, run_case, today, wait_for
from test_main_page import seed, window_origin
from test_shell import check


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
    a file that exists names the program that could not be started; a reference to a file that
    does not exist names the file."""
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
        wait_for("the toast to go", lambda: toast_text(session) is None)

        editor = Path(session.root) / "editor"
        editor.write_text("#!/bin/sh\n")
        editor.chmod(0o700)
        session.eval("main", f"settings.editorCommand = {json.dumps(str(editor))};"
                             "document.querySelector('.file-ref').dataset.path = 'notes/gone.txt';")
        click_in_main(session, ".file-ref")
        shown = wait_for("the toast", lambda: toast_text(session))
        gone = project / "notes" / "gone.txt"
        check(shown == f'Could not open file: the file "{gone}" does not exist',
              f"the toast read {shown!r}")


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


NOTE = {"id": "groceries", "name": "Groceries", "content": "milk",
        "updated": "2026-01-01T10:00:00.000Z"}


def stored_note_ids(session):
    return [row[0] for row in session.query("SELECT id FROM notes")]


def shown_named(session, title):
    """The program's mapped windows with exactly this title, small ones (a dialog) included."""
    found = session.tool("xdotool", "search", "--onlyvisible", "--pid", str(session.nesk.pid),
                         "--name", f"^{title}$").split()
    return [w for w in found if session.geometry(w)[2] > 1]


def ask_to_delete(session, main, known):
    """Clicks the note's delete button through the X server and waits for the question: a window
    of the program titled "Nesk", a dialog for the main window, with the keyboard focus."""
    click_in_main(session, "#btn-delete-note")

    # The button's tooltip is a window of the program titled "Nesk" too.
    def question():
        return [w for w in shown_named(session, "Nesk") if w != main and w not in known
                and "_NET_WM_WINDOW_TYPE_DIALOG" in session.properties(w, "_NET_WM_WINDOW_TYPE")]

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


CASES = [missing_editor_is_named_in_the_toast, note_delete_asks_in_the_programs_own_dialog]

if __name__ == "__main__":
    run_case(CASES, sys.argv)
