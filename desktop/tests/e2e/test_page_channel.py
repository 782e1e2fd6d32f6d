"""End-to-end cases of what crosses between the pages and the native side: values the page API
gives in a call, and the order in which calls of different windows are answered.

    test_page_channel.py PROGRAM CASE"""

import contextlib
import json
import sqlite3
import sys

from harness import Session, run_case, wait_for
from helpers import check

OUTCOME = """
  const outcome = (promise) =>
    promise.then((value) => ({ value }), (error) => ({ error: String(error) }));
  const { invoke } = window.nesk;
"""

# What a call carries of values that JSON text has no form for: (what the page sends, what it
# then reads back with read_settings, or the rejection it gets).
UNCARRIED = [
    ("() => 1", {"answer": []}, "read_notes"),
    ("{ data: { kept: 1, dropped: () => 1, gone: undefined, sym: Symbol('s') } }",
     {"stored": {"kept": 1}}, "write_settings"),
    ("{ data: [1, undefined, NaN, Infinity, -0, () => 2] }",
     {"stored": [1, None, None, None, 0, None]}, "write_settings"),
    ("{ data: { big: 10n, when: new Date(0), map: new Map([[1, 2]]) } }",
     {"stored": {"map": {}, "when": "1970-01-01T00:00:00.000Z"}}, "write_settings"),
    ("{ data: { toJSON() { return 'converted'; } } }", {"stored": "converted"}, "write_settings"),
    ("(() => { const cyclic = {}; cyclic.self = cyclic; return { data: cyclic }; })()",
     {"error": "invalid page call"}, "write_settings"),
    ("{ data: 10n }",
     {"error": "invalid args `data` for command `write_settings`: command write_settings missing"
               " required key data"}, "write_settings"),
]


def values_json_has_no_form_for(program):
    """Functions, undefined, symbols and BigInts are left out of a call and NaN and infinities
    become null, as JSON text has them; a value that cannot be written at all is refused."""
    with Session(program) as session:
        session.pages_ready()
        for args, expected, command in UNCARRIED:
            outcome = session.eval("main", OUTCOME + f"""
                const sent = await outcome(invoke({json.dumps(command)}, {args}));
                if (sent.error !== undefined) return {{ error: sent.error }};
                if ({json.dumps(command)} !== 'write_settings') return {{ answer: sent.value }};
                return {{ stored: await invoke('read_settings', {{}}) }};""", 20)
            check(outcome == expected, f"{args} gave {outcome}, expected {expected}")


def big_store(data_dir, days=3650, items=50):
    """Ten years of fifty items a day, written as the saver writes them."""
    database = data_dir / "app.db"
    rows = []
    for day in range(days):
        year, rest = divmod(day, 365)
        date = f"{1990 + year:04d}-{rest // 28 + 1:02d}-{rest % 28 + 1:02d}"
        day_items = [{"checked": index % 3 == 0, "children": [], "id": f"{day}-{index}",
                      "text": f"item {index} of day {day} with a few words more"}
                     for index in range(items)]
        rows.append((date, json.dumps(day_items, separators=(",", ":"), sort_keys=True)))
    with contextlib.closing(sqlite3.connect(database, timeout=5)) as db, db:
        db.executemany("INSERT OR REPLACE INTO nesks (date, items) VALUES (?, ?)", rows)
    return len(rows)


def long_read_holds_up_no_other_window(program):
    """While the main page reads ten years of days, the quick-pick page's call is answered and
    the quick-pick hotkey shows its window first: the long read holds neither the event loop nor
    the store for its whole length."""
    with Session(program) as session:
        wait_for("the tables", lambda: len(session.query(
            "SELECT name FROM sqlite_master WHERE type = 'table'")) == 3)
        counted = []
        session.restart(between=lambda data_dir: counted.append(big_store(data_dir)))
        session.pages_ready(patience=120)
        for attempt in range(3):
            start_long_read(session)
            picker_at = session.eval("picker", """
                await window.nesk.invoke('read_settings', {});
                return Date.now();""", 120)
            read = session.eval("main", "return await window.longRead;", 120)
            check(read["days"] == counted[0], f"read_nesks answered {read['days']} days")
            check(picker_at < read["at"],
                  f"attempt {attempt}: the picker was answered at {picker_at}, after the main"
                  f" page's read at {read['at']}")
        # When the window has been shown, the program tells its page; the page's clock is the
        # one the main page's read is timed by (xdotool's wait for the window polls every half
        # second, so the test's own clock would say when it looked, not when the window came).
        session.eval("picker", """
            window.shownAt = [];
            await window.nesk.listen('picker-shown', () => window.shownAt.push(Date.now()));""")
        for attempt in range(3):
            start_long_read(session)
            session.key("ctrl+shift+space")
            wait_for("Quick Pick shown", lambda: session.windows("Quick Pick", visible=True))
            read = session.eval("main", "return await window.longRead;", 120)
            shown_at = wait_for("the quick-pick page to hear picker-shown", lambda: session.eval(
                "picker", f"return window.shownAt[{attempt}] || null;"))
            check(shown_at < read["at"],
                  f"attempt {attempt}: the quick-pick hotkey's window showed at {shown_at},"
                  f" after the main page's read at {read['at']}")
            session.key("Escape")
            wait_for("the quick-pick window to hide",
                     lambda: not session.windows("Quick Pick", visible=True))


def start_long_read(session):
    session.eval("main", """
        window.longRead = window.nesk.invoke('read_nesks', {}).then(
          (days) => ({ at: Date.now(), days: Object.keys(days).length }));""")


CASES = (values_json_has_no_form_for, long_read_holds_up_no_other_window)

if __name__ == "__main__":
    run_case(CASES, sys.argv)
