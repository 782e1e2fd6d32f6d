"""End-to-end cases of the main window's day view, with the real program under its own Xvfb and
openbox: keys typed through the X server, the store read from app.db, the page looked into
through nesk-probe.

    test_main_page.py PROGRAM CASE"""

import datetime
import sys

from harness import Session, item, run_case, today, wait_for
from helpers import badge, check, double_click_until_editing, seed, text_point


# A day with a little of everything the day view draws: sub-tasks, check marks, code and a file
# reference, text that looks like mark-up, and a text too long for the row.
SEEDED_DAY = [
    item("release", "Write the `release notes` for @docs/CHANGES.md:12", [
        item("collect", "Collect the merged changes", [item("ask", "Ask the team about open reviews")],
             checked=True),
        item("proof", "Proof-read"),
    ]),
    item("milk", "Buy milk & <bread>", checked=True),
    item("dentist", "Call the dentist about moving Thursday's appointment to the afternoon, "
         "not the morning, because of the planning meeting"),
    item("week", "Plan the week"),
]


def find_item(items, text):
    for entry in items:
        if entry["text"] == text:
            return entry
        found = find_item(entry.get("children") or [], text)
        if found:
            return found
    return None


# --- cases ------------------------------------------------------------------------------------


def typed_item_is_stored_and_checked(program):
    """An item typed into the add input through the X server and Enter is stored as today's;
    Space on its row stores it checked; Shift+Tab in the add input moves the add target."""
    with Session(program) as session:
        session.pages_ready()
        session.eval("main", "document.getElementById('add-input').focus();")
        session.type_text("Nesk", "Pick up the parcel")
        session.press("Nesk", "Return")
        stored = wait_for("the item in app.db", lambda: find_item(session.day(today()) or [],
                                                                  "Pick up the parcel"))
        check(stored["checked"] is False and stored["children"] == [] and stored["id"],
              f"the stored item: {stored}")
        check(session.eval("main", "return document.getElementById('add-input').value;") == "",
              "the add input was not emptied")

        session.press("Nesk", "shift+Tab")
        # The key reaches the page a moment after xdotool has sent it: on a loaded machine later.
        wait_for("Shift+Tab to move the add target to the last item", lambda: session.eval(
            "main", "return JSON.stringify(addItemParentPath);") == "[0]")
        session.type_text("Nesk", "Bring the receipt")
        session.press("Nesk", "Return")
        wait_for("the sub-task in app.db", lambda: find_item(
            (find_item(session.day(today()) or [], "Pick up the parcel") or {}).get("children", []),
            "Bring the receipt"))

        session.eval("main", "document.querySelector('#nesk-list [tabindex=\"0\"]').focus();")
        session.press("Nesk", "space")
        wait_for("the item checked in app.db", lambda: (find_item(
            session.day(today()) or [], "Pick up the parcel") or {}).get("checked") is True)
        check(badge(session) == "2 / 2 done", f"the badge reads {badge(session)}")


def seeded_day_is_drawn(program):
    """A day stored in app.db before the start is drawn with its counts; a day before it is
    reached with the previous-day button."""
    yesterday = (datetime.date.today() - datetime.timedelta(days=1)).isoformat()
    with Session(program) as session:
        seed(session, {today(): SEEDED_DAY, yesterday: [item("y", "From yesterday")]})
        wait_for("the seeded day", lambda: badge(session) == "3 / 7 done")
        rows = session.eval("main", """
            return [...document.querySelectorAll('#nesk-list span.truncate')].map((s) => s.textContent);""")
        check(rows[:2] == ["Write the release notes for @docs/CHANGES.md:12",
                           "Collect the merged changes"], f"the rows: {rows}")
        check("Buy milk & <bread>" in rows, f"the rows: {rows}")
        counts = session.eval("main", """
            return [...document.querySelectorAll('#nesk-list .tabular-nums')].map((e) => e.textContent);""")
        check(counts == ["(2/3)", "(0/1)"], f"the child counts: {counts}")

        session.eval("main", "document.getElementById('btn-prev').click();")
        check(badge(session) == "0 / 1 done", f"yesterday's badge reads {badge(session)}")
        check(session.day(today()) == SEEDED_DAY, "today's stored list changed")


def screenshots_light_and_dark(program):
    """Pictures of the main window with a seeded tree, in the light and the dark theme, for a
    person to look at (build/screenshots/main-day-light.png and main-day-dark.png)."""
    with Session(program) as session:
        for theme in ("light", "dark"):
            seed(session, {today(): SEEDED_DAY}, {"theme": theme, "highlightColor": "#6366f1"})
            wait_for("the seeded day", lambda: badge(session) == "3 / 7 done")
            session.eval("main", """
                addItemParentPath = [0];
                renderDay();
                await new Promise((r) => setTimeout(r, 400));""")
            check(session.eval("main", "return document.documentElement.classList.contains('dark');")
                  == (theme == "dark"), f"the {theme} theme is not applied")
            path = session.screenshot("main", f"main-day-{theme}")
            check(path.exists() and path.stat().st_size > 0, f"no screenshot at {path}")


def press_and_drag(session, start, end, steps=12):
    """The left button pressed at `start`, moved to `end` in small steps, lingering there as a
    hand does (a drag under way needs a few moves over its target to offer the drop), and
    released."""
    session.tool("xdotool", "mousemove", "--sync", *map(str, start), "mousedown", "1")
    for step in range(1, steps + 1):
        point = [a + (b - a) * step // steps for a, b in zip(start, end)]
        session.tool("xdotool", "mousemove", "--sync", *map(str, point))
    for nudge in range(1, 5):
        session.tool("xdotool", "mousemove", "--sync", str(end[0] + nudge), str(end[1]),
                     "sleep", "0.1")
    session.tool("xdotool", "mouseup", "1")
    wait_for("the drag to end", lambda: session.eval("main", "return dragSrcPath === null;"))


def selecting_in_the_editor_drags_no_row(program):
    """In an open inline editor, the button pressed in the text and dragged onto the row above
    selects text: no row moves, and what was typed stays in the editor and is stored by Enter."""
    with Session(program) as session:
        seed(session, {today(): [item("a", "Alpha"), item("b", "Bravo charlie delta")]})
        wait_for("the seeded day", lambda: badge(session) == "0 / 2 done")
        session.focus("Nesk")
        double_click_until_editing(session, "Bravo charlie delta")
        session.key("End")
        session.tool("xdotool", "type", "--delay", "20", " echo")
        wait_for("the typed text", lambda: session.eval(
            "main", "return document.activeElement.textContent;") == "Bravo charlie delta echo")
        start = text_point(session, "Bravo charlie delta echo", 0.3)
        above = text_point(session, "Alpha", 0.5)
        press_and_drag(session, start, above)
        editing = session.eval("main", """
            return { open: document.activeElement.isContentEditable,
                     order: getDayNesks().map((i) => i.text) };""")
        check(editing == {"open": True, "order": ["Alpha", "Bravo charlie delta"]},
              f"after the drag in the editor: {editing}")
        session.key("Return")
        wait_for("the edit in app.db", lambda: [i["text"] for i in session.day(today()) or []]
                 == ["Alpha", "Bravo charlie delta echo"])


CASES = [typed_item_is_stored_and_checked, seeded_day_is_drawn, screenshots_light_and_dark,
         selecting_in_the_editor_drags_no_row]

if __name__ == "__main__":
    run_case(CASES, sys.argv)
