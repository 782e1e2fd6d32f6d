"""End-to-end cases of the main window's settings dialog and notes view, with the real program
under its own Xvfb and openbox: keys typed and hotkeys pressed through the X server, the store
read from app.db, the page looked into through nesk-probe.

    test_settings.py PROGRAM CASE"""

import json
import sys
import threading

from harness import Failure, Session, run_case, wait_for
from helpers import check, click, dialog_open, press_until_visible, stored_settings

OLD_PICKER_KEY = "ctrl+shift+space"
NEW_PICKER_KEY = "ctrl+alt+p"
NEW_PICKER_ACCELERATOR = "CommandOrControl+Alt+P"


def picker_shown(session):
    return session.windows("Quick Pick", visible=True)


def screenshot(session, name):
    """A picture of the main page once its controls' transitions have ended."""
    wait_for("the main page to settle",
             lambda: session.eval("main", "return document.getAnimations().length === 0;"))
    session.screenshot("main", name)


# --- cases ------------------------------------------------------------------------------------


def recorded_hotkey_moves_quick_pick(program):
    """A new accelerator for the quick-pick window, recorded in the dialog by pressing it through
    the X server and saved: it is in app.db, it shows the quick-pick window, and the old one no
    longer does."""
    with Session(program) as session:
        session.pages_ready()
        session.watch_events("main", ["focus-notes"])
        click(session, "btn-settings")
        wait_for("the settings dialog", lambda: dialog_open(session))

        click(session, "hotkey-picker-record")
        check(session.eval("main", "return recordingHotkey;") == "picker", "not recording")
        session.press("Nesk", NEW_PICKER_KEY)
        shown = wait_for("the recorded accelerator", lambda: session.eval("main", """
            const shown = document.getElementById('hotkey-picker-display').textContent;
            return shown !== 'Ctrl + Shift + Space' && shown;"""))
        check(shown == "Ctrl + Alt + P", f"the dialog shows {shown!r}")
        screenshot(session, "settings-dialog")

        click(session, "settings-save")
        wait_for("the dialog to close after Save", lambda: not dialog_open(session))
        stored = stored_settings(session)
        check(stored and stored["hotkeys"]["showPicker"] == NEW_PICKER_ACCELERATOR,
              f"app.db holds {stored}")
        check(stored["hotkeys"]["showMain"] == "CommandOrControl+Shift+N", f"app.db holds {stored}")

        press_until_visible(session, NEW_PICKER_KEY, "Quick Pick")
        session.eval("picker", "await window.nesk.invoke('hide_picker');")
        wait_for("the quick-pick window to hide", lambda: not picker_shown(session))

        # Keys are handled in the order they are typed: once the notes hotkey after the old
        # accelerator has reached the main page, the old one has been handled too.
        session.key(OLD_PICKER_KEY)
        session.key("ctrl+shift+m")
        wait_for("focus-notes at the main page",
                 lambda: session.events_seen("main").get("focus-notes", 0) >= 1)
        check(not picker_shown(session), f"{OLD_PICKER_KEY} still shows the quick-pick window")
        failed = [line for line in session.stderr().splitlines() if "Failed to register" in line]
        check(not failed, "\n".join(failed))


def record(session, row, combo):
    """Records a hotkey row by pressing the combination through the X server once the recorder
    has given up the program's grabs; returns what the row's key cap then shows."""
    click(session, f"hotkey-{row}-record")
    check(session.eval("main", "return recordingHotkey;") == row, f"{row} is not recording")
    session.eval("main", "if (typeof hotkeyCalls !== 'undefined') await hotkeyCalls;")
    before = session.eval("main", f"return document.getElementById('hotkey-{row}-display').textContent;")
    session.press("Nesk", combo)
    return wait_for(f"{combo} recorded for {row}", lambda: session.eval("main", f"""
        const shown = document.getElementById('hotkey-{row}-display').textContent;
        return recordingHotkey === null && shown !== {json.dumps(before)} && shown;"""))


def recording_swaps_two_hotkeys(program):
    """The notes hotkey recorded for the quick-pick window and the quick-pick hotkey for notes, in
    one opening of the dialog: the program's own grabs do not take the presses (no notes view
    behind the dialog, no quick-pick window), and after Save each key serves its new action.
    Super+K, recorded for the main window, is stored as Meta+K is and registers."""
    with Session(program) as session:
        session.pages_ready()
        press_until_visible(session, "ctrl+shift+space", "Quick Pick")
        session.eval("picker", "await window.nesk.invoke('hide_picker');")
        wait_for("the quick-pick window to hide", lambda: not picker_shown(session))
        session.watch_events("main", ["focus-notes"])
        click(session, "btn-settings")
        wait_for("the settings dialog", lambda: dialog_open(session))

        shown = record(session, "picker", "ctrl+shift+m")
        check(shown == "Ctrl + Shift + M", f"the picker row shows {shown!r}")
        shown = record(session, "notes", "ctrl+shift+space")
        check(shown == "Ctrl + Shift + Space", f"the notes row shows {shown!r}")
        check(session.events_seen("main").get("focus-notes", 0) == 0, "the notes hotkey ran")
        check(not picker_shown(session), "the quick-pick hotkey ran")
        check(session.eval("main", "return currentTab;") == "nesk", "the notes view came up")
        # WebKitGTK reports a held Super as the key "Super", with metaKey false.
        shown = record(session, "main", "super+k")
        check(shown == "Ctrl + K", f"the main row shows {shown!r}")
        screenshot(session, "settings-swapped-hotkeys")

        click(session, "settings-save")
        wait_for("the dialog to close after Save", lambda: not dialog_open(session))
        stored = stored_settings(session)["hotkeys"]
        check((stored["showMain"], stored["showPicker"], stored["showNotes"]) ==
              ("CommandOrControl+K", "CommandOrControl+Shift+M", "CommandOrControl+Shift+Space"),
              f"app.db holds {stored}")
        press_until_visible(session, "ctrl+shift+m", "Quick Pick")
        session.eval("picker", "await window.nesk.invoke('hide_picker');")
        wait_for("the quick-pick window to hide", lambda: not picker_shown(session))
        session.key("ctrl+shift+space")
        wait_for("focus-notes at the main page",
                 lambda: session.events_seen("main").get("focus-notes", 0) >= 1)
        check(not picker_shown(session), "ctrl+shift+space still shows the quick-pick window")
        failed = [line for line in session.stderr().splitlines() if "Failed to register" in line]
        check(not failed, "\n".join(failed))


def stored_notes(session):
    return [{"id": row[0], "name": row[1], "content": row[2]}
            for row in session.query("SELECT id, name, content FROM notes")]


def answer_delete(session, key):
    """Clicks the delete button and answers the confirmation dialog with the key. While the dialog
    is up the page's script waits for it, so the click runs on a thread of its own and the key is
    pressed, to whatever has the focus, until that click has returned: a press that comes before
    the dialog reaches the page, where neither key does anything with nothing focused, and once
    the dialog is up the window manager gives it the focus, being modal over the main window."""
    outcome = {}

    def delete():
        try:
            outcome["left"] = session.eval("main", """
                document.activeElement.blur();
                document.getElementById('btn-delete-note').click();
                return notes.length;""")
        except Failure as failure:
            outcome["failure"] = failure

    clicking = threading.Thread(target=delete, daemon=True)
    clicking.start()

    def answered():
        session.key(key)
        clicking.join(1.0)
        return not clicking.is_alive()

    wait_for(f"the confirmation to be answered with {key}", answered)
    if "failure" in outcome:
        raise outcome["failure"]
    return outcome["left"]


NOTE_TEXT = "Buy `milk` & <eggs>\n```\nlet basket = [1, 2];\n```\nThen *cook*."


def notes_edited_previewed_and_deleted(program):
    """A note made with "+ New Note", named and written through the X server, is stored after its
    edits; the preview shows its code; the delete confirmation is the program's dialog over the
    main window: Escape (Cancel) keeps the note, Return (OK) deletes it from app.db."""
    with Session(program) as session:
        session.pages_ready()
        click(session, "tab-notes")
        click(session, "btn-new-note")
        wait_for("the new note's title to take the focus", lambda: session.eval(
            "main", "return document.activeElement.id === 'note-title';"))
        session.type_text("Nesk", "Groceries")
        # The page takes the keys in its own time: the focus moves on once they are all in.
        wait_for("the typed title", lambda: session.eval(
            "main", "return document.getElementById('note-title').value === 'Groceries';"))
        session.eval("main", "document.getElementById('note-content').focus();")
        for number, line in enumerate(NOTE_TEXT.split("\n")):
            if number:
                session.press("Nesk", "Return")
            session.type_text("Nesk", line)
        try:
            wait_for("the note in app.db", lambda: stored_notes(session) and
                     stored_notes(session)[0]["content"] == NOTE_TEXT)
        except Failure:
            page = session.eval("main", "return notes;")
            raise Failure(f"app.db holds {stored_notes(session)}, the page {page}") from None
        note = stored_notes(session)[0]
        check(note["name"] == "Groceries", f"app.db holds {note}")
        listed = session.eval("main", """
            return [...document.querySelectorAll('#notes-list button')].map((b) => b.textContent);""")
        check(listed == ["Groceries"], f"the list shows {listed}")
        screenshot(session, "notes-edit")

        click(session, "btn-note-preview")
        preview = session.eval("main", """
            const preview = document.getElementById('note-preview');
            return { block: preview.querySelector('pre.code-block').textContent,
                     inline: [...preview.querySelectorAll('code.inline-code')].map((c) => c.textContent),
                     text: preview.textContent };""")
        check(preview["block"] == "let basket = [1, 2];", f"the preview shows {preview}")
        check(preview["inline"] == ["milk"], f"the preview shows {preview}")
        check("& <eggs>" in preview["text"] and "*cook*" in preview["text"],
              f"the preview shows {preview}")
        screenshot(session, "notes-preview")

        left = answer_delete(session, "Escape")
        check(left == 1, f"Cancel left {left} notes in the page")
        check(len(stored_notes(session)) == 1, f"Cancel changed app.db: {stored_notes(session)}")

        left = answer_delete(session, "Return")
        check(left == 0, f"OK left {left} notes in the page")
        wait_for("the deletion in app.db", lambda: not stored_notes(session))
        empty = session.eval("main", """
            return !document.getElementById('note-empty-state').classList.contains('hidden');""")
        check(empty, "the editor does not show its empty state after the deletion")


CASES = [recorded_hotkey_moves_quick_pick, recording_swaps_two_hotkeys,
         notes_edited_previewed_and_deleted]

if __name__ == "__main__":
    run_case(CASES, sys.argv)
