"""End-to-end cases of the windows (and copies of the program) that write the same store: what one
stored is never put back by another's older copy, a save that fails while another connection
holds app.db locked loses nothing, and the deepest day the store holds can be written back. Keys
go through the X server; the store is read from app.db.

    test_other_writers.py PROGRAM CASE"""

import datetime
import json
import sys

from harness import Session, item, run_case, today, wait_for
from helpers import (check, click_element, press_until_visible, seed, store_locked, stored_texts,
                    toasts, watch_toasts)

NOT_STORED_YET = "Not stored yet: database is locked. It goes with the next save."


def focus_row(session, text, program=None):
    """Gives the keyboard focus to the main page's row of the item with this text."""
    found = (program or session).eval("main", f"""
        const span = [...document.querySelectorAll('#nesk-list span.truncate')]
          .find((s) => s.textContent === {json.dumps(text)});
        if (!span) return false;
        span.parentElement.focus();
        return document.activeElement === span.parentElement;""")
    check(found, f"no row {text!r} to focus")


def rows(session):
    return session.eval("main", """
        return [...document.querySelectorAll('#nesk-list span.truncate')].map((s) => s.textContent);""")


def quick_add(session, text):
    press_until_visible(session, "ctrl+shift+a", "Quick Add")
    wait_for("the quick-add input to be emptied for the showing", lambda: session.eval(
        "adder", "return document.getElementById('add-input').value === '';"))
    session.type_text("Quick Add", text)
    session.press("Quick Add", "Return")


# --- cases ------------------------------------------------------------------------------------


def locked_save_keeps_what_quick_add_stored(program):
    """Space on a row while another connection holds app.db locked: the save fails, the day is
    drawn with the check and a toast says it is not stored yet. Quick-add then stores "Buy milk":
    after the main page's refresh both the item and the check are stored."""
    with Session(program) as session:
        seed(session, {today(): [item("a", "Answer the letter"), item("b", "Book the train")]})
        focus_row(session, "Answer the letter")
        watch_toasts(session)
        with store_locked(session):
            session.press("Nesk", "space")
            wait_for("the toast of the failed save", lambda: NOT_STORED_YET in toasts(session))
            wait_for("the check drawn", lambda: session.eval(
                "main", "return document.querySelector('#nesk-list input').checked;"))
            session.screenshot("main", "other-writers-locked-save")
        check(stored_texts(session) == [("Answer the letter", False), ("Book the train", False)],
              f"app.db holds {stored_texts(session)}")
        quick_add(session, "Buy milk")
        wait_for("the check stored after the refresh",
                 lambda: ("Answer the letter", True) in stored_texts(session))
        wait_for("the main page to settle", lambda: session.eval(
            "main", "return pendingChanges.size === 0;"))
        check(stored_texts(session) == [("Answer the letter", True), ("Book the train", False),
                                        ("Buy milk", False)],
              f"app.db holds {stored_texts(session)}")


def failed_delete_then_delete_hits_the_row_shown(program):
    """Delete on B of A B C D while app.db is locked: the save fails and B leaves the screen;
    Delete on the row of C, once the lock is gone, deletes C (not D), and both deletions are
    stored."""
    with Session(program) as session:
        seed(session, {today(): [item(key, key.upper()) for key in "abcd"]})
        focus_row(session, "B")
        watch_toasts(session)
        with store_locked(session):
            session.press("Nesk", "Delete")
            wait_for("the toast of the failed save", lambda: NOT_STORED_YET in toasts(session))
        check(rows(session) == ["A", "C", "D"], f"the rows read {rows(session)}")
        focus_row(session, "C")
        session.press("Nesk", "Delete")
        wait_for("both deletions in app.db", lambda: stored_texts(session) == [("A", False),
                                                                               ("D", False)])


def quick_add_then_check_in_main_with_ten_years(program):
    """Ten years of days with 20 items each. Enter in quick-add, and Space on a row of the main
    window as soon as quick-add's item is stored, while the main page is still reading the ten
    years back: the added item and the check are both stored."""
    start = datetime.date.today() - datetime.timedelta(days=3650)
    days = {}
    for offset in range(3651):
        date = (start + datetime.timedelta(days=offset)).isoformat()
        days[date] = [item(f"{date}-{n}", f"Task {n} of {date}") for n in range(20)]
    first = f"Task 0 of {today()}"
    with Session(program) as session:
        seed(session, days)
        wait_for("today's rows", lambda: first in rows(session))
        focus_row(session, first)
        quick_add(session, "Buy milk")
        wait_for("quick-add's item in app.db", lambda: ("Buy milk", False) in stored_texts(session))
        session.press("Nesk", "space")
        wait_for("the check in app.db", lambda: (first, True) in stored_texts(session))
        wait_for("the added item in app.db", lambda: ("Buy milk", False) in stored_texts(session))
        wait_for("the main page to settle", lambda: session.eval(
            "main", "return pendingChanges.size === 0;"))
        stored = stored_texts(session)
        check((first, True) in stored and ("Buy milk", False) in stored and len(stored) == 21,
              f"app.db holds {stored}")


def second_copy_keeps_what_the_first_stored(program):
    """Two copies of the program on one data folder. The first makes a note and adds an item;
    the second, which read the store before, then edits its note and checks a row (through its
    page's own operations): the first's note and item stay stored."""
    with Session(program) as session:
        wait_for("app.db", lambda: session.query("SELECT COUNT(*) FROM nesks"))

        def store(_data_dir):
            session.execute("INSERT INTO nesks (date, items) VALUES (?, ?)", today(),
                            json.dumps([item("old", "Old item")]))
            session.execute("INSERT INTO notes VALUES ('seeded', 'Seeded', 'text', "
                            "'2026-01-01T00:00:00.000Z')")

        session.restart(store)
        session.pages_ready()
        second = session.second_copy()
        second.pages_ready()

        # The first copy's own changes, made after the second copy has read the store.
        session.eval("main", "await addItem('From the first');")
        session.eval("main", "showTab('notes'); document.getElementById('btn-new-note').click();")
        wait_for("the first's new note", lambda: len(session.query("SELECT id FROM notes")) == 2)
        wait_for("the first's item", lambda: ("From the first", False) in stored_texts(session))

        # The second copy, which read the store before both, edits its note and checks a row.
        second.eval("main", """
            showTab('notes');
            selectNote('seeded');
            const content = document.getElementById('note-content');
            content.value += ' edited';
            content.dispatchEvent(new Event('input'));""")
        wait_for("the second's note edit", lambda: session.note("seeded") == "text edited")
        second.eval("main", "await toggleCheck(pathOfId(getDayNesks(), 'old'));")
        wait_for("the second's check", lambda: ("Old item", True) in stored_texts(session))
        wait_for("the second page to settle", lambda: second.eval(
            "main", "return pendingChanges.size === 0;"))
        check(len(session.query("SELECT id FROM notes")) == 2,
              f"the notes stored: {session.query('SELECT id, name FROM notes')}")
        check(stored_texts(session) == [("Old item", True), ("From the first", False)],
              f"app.db holds {stored_texts(session)}")


def deepest_day_is_written_back(program):
    """A day whose first item holds a chain of 61 sub-items, as deep as the store reads: Space on
    its row and an add in quick-add are both stored."""
    deepest = item("leaf", "Leaf")
    for level in range(60, 0, -1):
        deepest = item(f"level-{level}", f"Level {level}", [deepest])
    with Session(program) as session:
        seed(session, {today(): [item("top", "Top", [deepest])]})
        wait_for("the deep day", lambda: "Top" in rows(session))
        focus_row(session, "Top")
        session.press("Nesk", "space")
        wait_for("the check in app.db", lambda: stored_texts(session) == [("Top", True)])
        quick_add(session, "Next to the deep one")
        wait_for("the add in app.db", lambda: ("Next to the deep one", False)
                 in stored_texts(session))
        check(session.eval("adder", "return document.getElementById('add-input').value;") == "",
              "the add was refused")


def chain(items):
    """A day of `items` items, each the only child of the one before."""
    day = []
    for level in range(items, 0, -1):
        day = [item(f"level-{level}", f"Level {level}", day)]
    return day


def adder_error(session):
    return session.eval("adder", """const el = document.getElementById('add-error');
        return el.classList.contains('hidden') ? null : el.textContent;""")


def stored_text(session, date):
    rows = session.query("SELECT items FROM nesks WHERE date = ?", date)
    return rows[0][0] if rows else None


def deep_day_is_never_written_over(program):
    """A day stored 80 levels deep reads back as empty: an add typed in the main page and one in
    quick-add are refused with the reason, and the stored day stays as it was."""
    with Session(program) as session:
        seed(session, {today(): chain(80)})
        before = stored_text(session, today())
        watch_toasts(session)
        session.eval("main", "document.getElementById('add-input').focus();")
        session.type_text("Nesk", "Buy milk")
        session.press("Nesk", "Return")
        refusal = (f"the stored list of {today()} cannot be read (it is nested deeper than 127"
                   " levels), so it is kept as it is and this change is not stored")
        wait_for("the refusal", lambda: f"Not stored yet: {refusal}. It goes with the next save."
                 in toasts(session))
        quick_add(session, "Buy eggs")
        wait_for("quick-add's refusal", lambda: adder_error(session)
                 == f'Not added: "Buy eggs" ({refusal})')
        check(stored_text(session, today()) == before, "the deep day was written over")


def sub_tasks_stop_at_63_levels(program):
    """On a chain of 63 items an add aimed at the deepest, in the main page and in quick-add,
    keeps its text and says why; the day stays as it was. (The deepest row's own "+" lies some
    2,000 pixels to the right, out of a hand's reach: the page tests press it.)"""
    with Session(program) as session:
        seed(session, {today(): chain(63)})
        before = stored_text(session, today())
        wait_for("the deep day", lambda: "Level 63" in rows(session))
        watch_toasts(session)
        session.eval("main", "document.getElementById('add-input').focus();")
        # Shift+Tab from the top level aims at the last item in pre-order: the deepest.
        session.press("Nesk", "shift+Tab")
        wait_for("the add target on the deepest", lambda: session.eval(
            "main", "return addItemParentPath.length;") == 63)
        session.type_text("Nesk", "One too deep")
        session.press("Nesk", "Return")
        wait_for("the toast", lambda: "Not added: sub-tasks go 63 levels deep at most"
                 in toasts(session))
        check(session.eval("main", "return document.getElementById('add-input').value;")
              == "One too deep", "the text left the main page's input")
        press_until_visible(session, "ctrl+shift+a", "Quick Add")
        wait_for("quick-add's list", lambda: session.eval(
            "adder", "return document.getElementById('nesk-list').children.length === 63;"))
        session.press("Quick Add", "shift+Tab")
        session.type_text("Quick Add", "One too deep")
        session.press("Quick Add", "Return")
        wait_for("quick-add's refusal", lambda: adder_error(session)
                 == 'Not added: "One too deep" (sub-tasks go 63 levels deep at most)')
        check(session.eval("adder", "return document.getElementById('add-input').value;")
              == "One too deep", "the text left the input")
        check(stored_text(session, today()) == before, "the day changed")


def a_day_the_store_cannot_read_holds_up_no_other(program):
    """A day stored as a blob cannot be read: an add on it is refused, and an add on today,
    made after it, is stored all the same."""
    yesterday = (datetime.date.today() - datetime.timedelta(days=1)).isoformat()
    with Session(program) as session:
        wait_for("app.db", lambda: session.query("SELECT COUNT(*) FROM nesks"))
        session.restart(lambda _data_dir: session.execute(
            "INSERT INTO nesks (date, items) VALUES (?, X'5B5D')", yesterday))
        session.pages_ready()
        watch_toasts(session)
        session.focus("Nesk")
        click_element(session, "document.getElementById('btn-prev')")
        wait_for("yesterday", lambda: session.eval("main", "return state.currentDate;") == yesterday)
        session.eval("main", "document.getElementById('add-input').focus();")
        session.type_text("Nesk", "On the broken day")
        session.press("Nesk", "Return")
        wait_for("the refusal", lambda: any("Invalid column type Blob" in text
                                            for text in toasts(session)))
        click_element(session, "document.getElementById('btn-today')")
        session.eval("main", "document.getElementById('add-input').focus();")
        session.type_text("Nesk", "Buy milk")
        session.press("Nesk", "Return")
        wait_for("Buy milk stored", lambda: stored_texts(session) == [("Buy milk", False)])
        check(session.query("SELECT typeof(items) FROM nesks WHERE date = ?", yesterday)
              == [("blob",)], "the blob day was written over")


CASES = [locked_save_keeps_what_quick_add_stored, failed_delete_then_delete_hits_the_row_shown,
         quick_add_then_check_in_main_with_ten_years, second_copy_keeps_what_the_first_stored,
         deepest_day_is_written_back, deep_day_is_never_written_over, sub_tasks_stop_at_63_levels,
         a_day_the_store_cannot_read_holds_up_no_other]

if __name__ == "__main__":
    run_case(CASES, sys.argv)
