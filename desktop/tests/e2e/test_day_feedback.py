"""End-to-end cases of what the day view shows of the user's own doing, in the real program under
its own Xvfb and openbox: the keyboard focus after keys, a double click on a row's "×" and a new
row on a long day, with the keys and the pointer through the X server and the pixels read from the
screen.

    test_day_feedback.py PROGRAM CASE"""

import json
import sys

from harness import Session, item, run_case, today, wait_for
from helpers import Picture, badge, capture_screen, check, contrast, seed, text_point, window_origin

ROWS = ["Alpha", "Bravo", "Charlie", "Delta"]


def focused_text(session):
    return session.eval("main", """
        const row = document.activeElement && document.activeElement.closest('.nesk-row');
        return row ? row.children[1].textContent : null;""")


def ring_contrast(session, text, name):
    """How far the pixels just inside the left edge of the row with this text, halfway down, stand
    off the page a little further out, on the screen as shown (build/screenshots/NAME.png)."""
    x, y = window_origin(session, session.windows("Nesk", visible=True)[0])
    left, top, height = session.eval("main", f"""
        const row = [...document.querySelectorAll('#nesk-list .nesk-row')]
          .find((r) => r.children[1].textContent === {json.dumps(text)});
        const box = row.getBoundingClientRect();
        return [box.left, box.top, box.height];""")
    box = (x, y, 900, 700)
    picture = Picture(capture_screen(session, name, box))
    middle = round(top + height / 2)
    page = picture.at(round(left) - 8, middle)
    return max(contrast(picture.at(round(left) + offset, middle), page) for offset in (0, 1))


def rows_with_a_pointer_focus(session, theme):
    seed(session, {today(): [item(t.lower(), t) for t in ROWS]}, {"theme": theme})
    wait_for("the seeded day", lambda: badge(session) == "0 / 4 done")
    session.focus("Nesk")
    session.click(*text_point(session, "Charlie", 0.5), 1)
    wait_for("Charlie's row to take the focus", lambda: focused_text(session) == "Charlie")


def order(session):
    return session.eval("main", "return getDayNesks().map((i) => i.text);")


def keys_show_the_focus_ring(program):
    """A row pressed with the pointer shows no ring. Alt+Up, Alt+Down, Space, Delete and Tab
    pressed through the X server each leave the focus on a row that shows a ring of 3:1 against
    the page around it, in the light and the dark theme."""
    with Session(program) as session:
        for theme in ("light", "dark"):
            rows_with_a_pointer_focus(session, theme)
            check(ring_contrast(session, "Charlie", f"look-focus-none-{theme}") < 1.5,
                  f"{theme}: a row pressed with the pointer shows a ring")
            steps = [
                ("alt+Up", ["Alpha", "Charlie", "Bravo", "Delta"], "Charlie"),
                ("alt+Up", ["Charlie", "Alpha", "Bravo", "Delta"], "Charlie"),
                ("alt+Down", ["Alpha", "Charlie", "Bravo", "Delta"], "Charlie"),
                ("space", ["Alpha", "Charlie", "Bravo", "Delta"], "Charlie"),
                ("Delete", ["Alpha", "Bravo", "Delta"], "Bravo"),
                ("Tab", ["Alpha", "Bravo", "Delta"], "Bravo"),
                ("Tab", ["Alpha", "Bravo", "Delta"], "Delta"),
            ]
            for number, (key, texts, focused) in enumerate(steps):
                session.key(key)
                wait_for(f"{key} to act", lambda: order(session) == texts
                         and focused_text(session) == focused
                         and session.eval("main", "return pendingChanges.size === 0;"))
                seen = ring_contrast(session, focused, f"look-focus-ring-{theme}-{number}")
                check(seen >= 3, f"{theme}, after {key}: the ring of {focused} stands {seen:.2f}:1 "
                                 "off the page")


def tail_row_delete_point(session, text):
    """The screen point of the middle of the "×" of the row with this text."""
    x, y = window_origin(session, session.windows("Nesk", visible=True)[0])
    left, top = session.eval("main", f"""
        const row = [...document.querySelectorAll('#nesk-list .nesk-row')]
          .find((r) => r.children[1].textContent === {json.dumps(text)});
        const box = row.querySelector('button[data-action="delete"]').getBoundingClientRect();
        return [box.left + box.width / 2, box.top + box.height / 2];""")
    return x + round(left), y + round(top)


def double_click_on_delete_removes_one_item(program):
    """A double click through the X server on the "×" of a row, near the end of a long list
    scrolled to its end and in the middle of one scrolled to its top, deletes that item only."""
    tasks = [item(f"t{n}", f"Task {n}") for n in range(40)]
    with Session(program) as session:
        for text, scrolled in (("Task 38", "end"), ("Task 39", "end"), ("Task 5", "top")):
            seed(session, {today(): tasks})
            wait_for("the seeded day", lambda: badge(session) == "0 / 40 done")
            session.focus("Nesk")
            session.eval("main", f"""
                const list = document.getElementById('nesk-list');
                list.scrollTop = {json.dumps(scrolled)} === 'end' ? list.scrollHeight : 0;
                window.__clicks = 0;
                document.addEventListener('click', () => {{ window.__clicks += 1; }}, true);""")
            point = tail_row_delete_point(session, text)
            session.tool("xdotool", "mousemove", "--sync", *map(str, point))
            session.tool("xdotool", "click", "--repeat", "2", "--delay", "80", "1")
            wait_for("both clicks", lambda: session.eval("main", "return window.__clicks;") >= 2)
            wait_for("the deletion stored", lambda: len(session.day(today()) or []) < 40
                     and session.eval("main", "await dayMapTurn; return pendingChanges.size === 0;"))
            stored = [entry["text"] for entry in session.day(today())]
            check(stored == [t["text"] for t in tasks if t["text"] != text],
                  f"after a double click on the × of {text}, app.db holds {stored}")
            capture_screen(session, f"look-room-kept-{text.replace(' ', '-').lower()}",
                           (*window_origin(session, session.windows("Nesk", visible=True)[0]), 900, 700))


def row_in_view(session, text):
    return session.eval("main", f"""
        const list = document.getElementById('nesk-list');
        const row = [...list.querySelectorAll('.nesk-row')]
          .find((r) => r.children[1].textContent === {json.dumps(text)});
        if (!row) return false;
        const box = row.getBoundingClientRect();
        const view = list.getBoundingClientRect();
        return box.top >= view.top && box.bottom <= view.top + list.clientHeight;""")


def new_row_on_a_long_day_is_shown(program):
    """An item typed through the X server at the end of a day of 200 items is scrolled into
    view; Shift+Tab then makes it the add target, and it stays in view above the "sub-task of"
    line."""
    with Session(program) as session:
        seed(session, {today(): [item(f"t{n}", f"Task {n}") for n in range(200)]})
        wait_for("the seeded day", lambda: badge(session) == "0 / 200 done")
        session.eval("main", "document.getElementById('add-input').focus();")
        session.type_text("Nesk", "Buy stamps")
        session.press("Nesk", "Return")
        wait_for("the item in app.db", lambda: len(session.day(today()) or []) == 201)
        wait_for("the new row in view", lambda: row_in_view(session, "Buy stamps"))
        session.press("Nesk", "shift+Tab")
        wait_for("the indicator", lambda: session.eval(
            "main", "return document.getElementById('add-depth').textContent;")
            == '↳ sub-task of "Buy stamps"')
        wait_for("the target in view", lambda: row_in_view(session, "Buy stamps"))
        capture_screen(session, "look-new-row-shown",
                       (*window_origin(session, session.windows("Nesk", visible=True)[0]), 900, 700))


CASES = [keys_show_the_focus_ring, double_click_on_delete_removes_one_item,
         new_row_on_a_long_day_is_shown]

if __name__ == "__main__":
    run_case(CASES, sys.argv)
