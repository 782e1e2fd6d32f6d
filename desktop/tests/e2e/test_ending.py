"""End-to-end cases of the ways the program ends: tray "Quit" and the signals a session sends at
log-out and shut-down, right after typing into a note, with the real program under its own Xvfb,
openbox and trayer, keys typed through the X server and the note read from app.db.

    test_ending.py PROGRAM CASE

The page saves a note 400 ms after the last key; typed at about 7 keys a second, no pause is that
long, so until the program ends nothing of the text has been stored by the page's own timer."""

import json
import os
import signal
import sys

from harness import Failure, Session, run_case, wait_for
from helpers import (check, click_entry, click_menu_item, item_properties, open_tray_menu,
                     registered_item)

# 75 characters.
TYPED = "Call the plumber before noon, then pick up the parcel at the post office ok"
KEY_DELAY_MS = 143  # about 7 keys a second


def new_note_with_content_focused(session):
    """A note made with "+ New Note", stored, with the content area taking the keys; its id."""
    session.pages_ready()
    session.eval("main", """
        document.getElementById('tab-notes').click();
        document.getElementById('btn-new-note').click();""")
    note_id = wait_for("the new note in app.db", lambda: session.query("SELECT id FROM notes"))[0][0]
    wait_for("the new note's title to take the focus", lambda: session.eval(
        "main", "return document.activeElement.id === 'note-title';"))
    session.eval("main", "document.getElementById('note-content').focus();")
    session.focus("Nesk")
    return note_id


def type_slowly(session, text):
    session.tool("xdotool", "type", "--clearmodifiers", "--delay", str(KEY_DELAY_MS), "--", text)


def page_holds(session, text):
    """Waits until the page has taken every key typed: the X server's queue may lag behind."""
    wait_for("the typed text in the page", lambda: session.eval(
        "main", "return document.getElementById('note-content').value;") == text)


def quit_item_centre(session, icon):
    """Where "Quit" shows in the tray menu, which opens at the same place each time: learnt by
    opening the menu once and closing it with Escape."""
    known = set(session.visible_program_windows())
    x, y, width, height = open_tray_menu(session, icon)
    session.key("Escape")
    wait_for("the tray menu to close",
             lambda: set(session.visible_program_windows()) <= known)
    return (x + width // 2, y + height * 3 // 4)


def quit_right_after_typing_stores_the_note(program):
    """75 characters typed into a note, then "Quit" from the tray menu at once: the program ends
    with 0 and app.db holds all of them."""
    with Session(program, tray=True) as session:
        note_id = new_note_with_content_focused(session)
        icon = session.tray_icon_centre()
        quit_at = quit_item_centre(session, icon)
        session.focus("Nesk")
        session.tool("xdotool", "mousemove", "--sync", *map(str, icon))
        type_slowly(session, TYPED)
        page_holds(session, TYPED)
        # One command, so that "Quit" comes well inside the page's 400 ms.
        session.tool("xdotool", "click", "3", "sleep", "0.25", "mousemove", "--sync",
                     *map(str, quit_at), "click", "1")
        try:
            code = session.wait_for_exit(10)
        except Failure:
            # The menu opened after the click: "Quit" is chosen from it the patient way.
            session.key("Escape")
            click_menu_item(session, open_tray_menu(session, icon), 1)
            code = session.wait_for_exit()
        check(code == 0, f"Quit ended the program with {code}: {session.stderr()}")
        content = session.note(note_id)
        check(content == TYPED, f"app.db holds {json.dumps(content)}, typed {json.dumps(TYPED)}")


def end_by_signal_right_after_typing(program, which, text):
    with Session(program) as session:
        note_id = new_note_with_content_focused(session)
        type_slowly(session, text)
        page_holds(session, text)
        session.nesk.send_signal(which)
        code = session.wait_for_exit()
        check(code == -which, f"{which.name} ended the program with {code}: {session.stderr()}")
        content = session.note(note_id)
        check(content == text, f"after {which.name} app.db holds {json.dumps(content)},"
                               f" typed {json.dumps(text)}")


def sigterm_right_after_typing_stores_the_note(program):
    """75 characters typed into a note, then SIGTERM, as a session sends at log-out: app.db holds
    all of them, and the program ends as a program that SIGTERM ended."""
    end_by_signal_right_after_typing(program, signal.SIGTERM, TYPED)


def sigint_and_sighup_store_the_note(program):
    """SIGINT (Ctrl+C) and SIGHUP (the terminal gone) take the same road as SIGTERM."""
    for which in (signal.SIGINT, signal.SIGHUP):
        end_by_signal_right_after_typing(program, which, f"typed before {which.name}")


def log_out_stores_the_note_typed(program):
    """A log-out signals the whole process group: the web engine's process, which holds the page,
    ends at the same moment as the program, so the page cannot store anything then. What it had
    taken of the 75 characters typed is stored all the same."""
    with Session(program, own_group=True) as session:
        note_id = new_note_with_content_focused(session)
        type_slowly(session, TYPED)
        page_holds(session, TYPED)
        session.signal_group(signal.SIGTERM)
        code = session.wait_for_exit()
        check(code == -signal.SIGTERM, f"the log-out ended the program with {code}")
        content = session.note(note_id)
        check(content == TYPED, f"after the log-out app.db holds {json.dumps(content)},"
                                f" typed {json.dumps(TYPED)}")


def web_process(session):
    """The pid of the web engine's process that holds the pages."""
    for line in session.tool("ps", "-o", "pid=,comm=", "--ppid", str(session.nesk.pid)).splitlines():
        pid, name = line.split(None, 1)
        if name.startswith("WebKitWebProces"):
            return int(pid)
    return None


def a_page_that_crashed_comes_back_with_what_was_typed(program):
    """The web engine's process killed while a note holds text not yet stored: the page is
    loaded again and shows the text, which the program stored from what the page had reported."""
    with Session(program) as session:
        note_id = new_note_with_content_focused(session)
        type_slowly(session, TYPED)
        page_holds(session, TYPED)
        os.kill(wait_for("the web process", lambda: web_process(session)), signal.SIGKILL)
        wait_for("the note stored", lambda: session.note(note_id) == TYPED)
        session.pages_ready()
        session.eval("main", f"showTab('notes'); selectNote({json.dumps(note_id)});")
        check(session.eval("main", "return document.getElementById('note-content').value;")
              == TYPED, "the page came back without the text")


# A long note makes each key slow for the engine, which hands the keys to the page one at a
# time: typed quickly, they wait in the program's own process when it is told to end.
LONG_NOTE = 300_000
QUEUED = "keys that were still on their way"


def keys_still_on_their_way_are_stored(program):
    """Keys typed quickly into a long note, and the end asked for at once, before the page has
    taken them: the program waits until it has, then stores them all. For SIGTERM and for the
    tray menu's Quit."""
    def quit_from_the_tray(session):
        service = registered_item(session.watcher)
        click_entry(session, service, item_properties(session, service)["Menu"], "Quit")

    endings = [("SIGTERM", lambda session: session.nesk.send_signal(signal.SIGTERM),
                -signal.SIGTERM), ("Quit", quit_from_the_tray, 0)]
    for name, ending, expected in endings:
        with Session(program, watcher=name == "Quit") as session:
            note_id = new_note_with_content_focused(session)
            session.eval("main", f"""
                const content = document.getElementById('note-content');
                content.value = 'x'.repeat({LONG_NOTE});
                content.setSelectionRange(content.value.length, content.value.length);
                content.dispatchEvent(new Event('input'));""")
            wait_for("the long note stored", lambda: len(session.note(note_id) or "") == LONG_NOTE)
            session.tool("xdotool", "type", "--clearmodifiers", "--delay", "5", "--", QUEUED)
            ending(session)
            code = session.wait_for_exit()
            check(code == expected, f"{name} ended the program with {code}: {session.stderr()}")
            content = session.note(note_id) or ""
            check(content == "x" * LONG_NOTE + QUEUED,
                  f"after {name} app.db holds {json.dumps(content[LONG_NOTE:])} of"
                  f" {json.dumps(QUEUED)}")


CASES = [quit_right_after_typing_stores_the_note, sigterm_right_after_typing_stores_the_note,
         sigint_and_sighup_store_the_note, log_out_stores_the_note_typed,
         keys_still_on_their_way_are_stored, a_page_that_crashed_comes_back_with_what_was_typed]

if __name__ == "__main__":
    run_case(CASES, sys.argv)
