"""End-to-end cases of what the program keeps when the store fails and when it ends: the real
program under its own Xvfb, keys and clicks through the X server, the store read from app.db,
made to fail as it does for people (another connection holding it locked past the 5 s busy
wait, a full disk, the file moved away, its log made immutable).

    test_keeping.py PROGRAM CASE"""

import contextlib
import os
import signal
import sys

from harness import Session, item, run_case, today, wait_for
from helpers import (check, click_element, click_entry, double_click_until_editing, item_properties,
                    registered_item, seed, store_locked, stored_texts, toasts, watch_toasts)


@contextlib.contextmanager


def disk_full(session):
    """Fills the data folder's small disk, and frees it again."""
    filler = session.data_dir / "filler"
    with open(filler, "wb") as out:
        try:
            while True:
                out.write(b"\0" * 65536)
                out.flush()
        except OSError:
            pass
    try:
        yield
    finally:
        filler.unlink()


@contextlib.contextmanager


def store_moved(session):
    aside = session.root / "app.db.aside"
    os.rename(session.database, aside)
    try:
        yield
    finally:
        os.rename(aside, session.database)


@contextlib.contextmanager


def log_immutable(session):
    log = session.data_dir / "app.db-wal"
    session.tool("chattr", "+i", str(log))
    try:
        yield
    finally:
        session.tool("chattr", "-i", str(log))


# How the store fails, and the failure's text in the toast.
FAILURES = [
    ("locked", store_locked, "database is locked"),
    ("full", disk_full, "database or disk is full"),
    ("moved", store_moved, "was moved or deleted while Nesk was running"),
    ("immutable", log_immutable, "disk I/O error"),
]


def add_through_the_keyboard(session, text):
    session.eval("main", "showTab('nesk'); document.getElementById('add-input').focus();")
    session.type_text("Nesk", text)
    session.press("Nesk", "Return")


def add_refused_by_the_lock(session, text="Buy milk"):
    """Adds through the keyboard while the store is locked, and waits for the failed save's
    toast."""
    add_through_the_keyboard(session, text)
    wait_for("the toast of the failed save",
             lambda: any("database is locked" in shown for shown in toasts(session)))


def settled(session):
    return session.eval("main", "return pendingChanges.size === 0;")


def refused_save_is_stored_once_the_store_takes_it(program):
    """"Buy milk" typed and Enter while the store fails: the toast says why, and once the store
    works again the item is stored with no further key, change or refresh."""
    for name, failing, reason in FAILURES:
        session = Session(program)
        if name == "full":
            session.prepare = lambda data_dir: session.small_disk(data_dir)
        with session:
            session.pages_ready()
            wait_for("the store's log", lambda: (session.data_dir / "app.db-wal").exists())
            watch_toasts(session)
            with failing(session):
                add_through_the_keyboard(session, "Buy milk")
                wait_for(f"the toast of the failed save ({name})", lambda: any(
                    text.startswith("Not stored yet: ") and reason in text
                    for text in toasts(session)))
                check(stored_texts(session) == [], f"{name}: app.db holds {stored_texts(session)}")
            wait_for(f"Buy milk stored on its own ({name})",
                     lambda: stored_texts(session) == [("Buy milk", False)])
            wait_for("the main page to settle", lambda: settled(session))


# The ways the program ends: the tray menu's Quit (a StatusNotifierItem panel's, over D-Bus),
# SIGTERM to the program, and a log-out's SIGTERM to its whole process group, which ends the web
# engine's processes at the same moment.


def quit_from_the_tray(session):
    service = registered_item(session.watcher)
    click_entry(session, service, item_properties(session, service)["Menu"], "Quit")


def sigterm(session):
    session.nesk.send_signal(signal.SIGTERM)


def log_out(session):
    session.signal_group(signal.SIGTERM)


ENDINGS = [("Quit", quit_from_the_tray, 0), ("SIGTERM", sigterm, -signal.SIGTERM),
           ("log-out", log_out, -signal.SIGTERM)]


def ending_session(program, ending):
    return Session(program, watcher=ending is quit_from_the_tray, own_group=ending is log_out)


def type_into_an_open_editor(session, text, typed):
    session.focus("Nesk")
    double_click_until_editing(session, text)
    session.key("End")
    session.tool("xdotool", "type", "--delay", "20", typed)
    wait_for("the typed text in the editor", lambda: session.eval(
        "main", "return document.activeElement.textContent;") == text + typed)


def every_ending_stores_a_failed_change_and_an_open_edit(program):
    """A change whose save failed while the store was locked, and an inline edit still open:
    each way the program ends stores both."""
    for name, ending, code in ENDINGS:
        with ending_session(program, ending) as session:
            seed(session, {today(): [item("a", "Call Ann")]})
            watch_toasts(session)
            with store_locked(session):
                add_refused_by_the_lock(session)
                type_into_an_open_editor(session, "Call Ann", " back")
            ending(session)
            ended = session.wait_for_exit()
            check(ended == code, f"{name} ended the program with {ended}: {session.stderr()}")
            stored = stored_texts(session)
            check(stored == [("Call Ann back", False), ("Buy milk", False)],
                  f"after {name} app.db holds {stored}")


def an_end_the_store_refuses_is_put_back_at_the_next_start(program):
    """The store still locked when the program ends: what it could not store goes into
    unsaved.json in the data folder, and the next start offers it back; "Put back" stores it."""
    for name, ending, code in ENDINGS:
        with ending_session(program, ending) as session:
            session.pages_ready()
            watch_toasts(session)
            with store_locked(session):
                add_refused_by_the_lock(session)
                ending(session)
                ended = session.wait_for_exit()
            check(ended == code, f"{name} ended the program with {ended}: {session.stderr()}")
            check("unsaved.json for the next start: the changes of" in session.stderr(),
                  f"after {name}: {session.stderr()}")
            check(stored_texts(session) == [], f"after {name} app.db holds {stored_texts(session)}")
            session.restart()
            session.pages_ready()
            wait_for("the offer", lambda: session.eval("main", """
                return !document.getElementById('unsaved-bar').classList.contains('hidden');"""))
            text = session.eval("main", "return document.getElementById('unsaved-text').textContent;")
            check(text == f"Nesk could not store the changes of {today()} when it last ended.", text)
            session.focus("Nesk")
            click_element(session, "document.getElementById('unsaved-put-back')")
            wait_for(f"Buy milk put back after {name}",
                     lambda: stored_texts(session) == [("Buy milk", False)])
            wait_for("the recovery file to go", lambda: not (session.data_dir
                                                             / "unsaved.json").exists())


def quit_that_cannot_keep_it_anywhere_asks(program):
    """At Quit with the store locked and the recovery file unwritable, a window says what is not
    stored; "Try Again" once the store is free stores it, and the program ends with 0."""
    with ending_session(program, quit_from_the_tray) as session:
        session.pages_ready()
        (session.data_dir / "unsaved.json").mkdir()
        watch_toasts(session)
        with store_locked(session):
            add_refused_by_the_lock(session)
            quit_from_the_tray(session)
            dialog = wait_for("the question", lambda: session.dialogs("Nesk"))[0]
        check(session.running(), "the program ended without asking")
        session.tool("xdotool", "windowactivate", "--sync", dialog)
        session.key("Return")
        code = session.wait_for_exit()
        check(code == 0, f"Quit ended the program with {code}: {session.stderr()}")
        check(stored_texts(session) == [("Buy milk", False)], f"app.db holds {stored_texts(session)}")


CASES = [refused_save_is_stored_once_the_store_takes_it,
         every_ending_stores_a_failed_change_and_an_open_edit,
         an_end_the_store_refuses_is_put_back_at_the_next_start,
         quit_that_cannot_keep_it_anywhere_asks]

if __name__ == "__main__":
    run_case(CASES, sys.argv)
