"""End-to-end cases of the quick-add and quick-pick windows, with the real program under its own
Xvfb and openbox: keys typed through the X server, the store read from app.db, the pages looked
into through nesk-probe.

    test_small_windows.py PROGRAM CASE"""

import json
import sys

from harness import Failure, Session, item, run_case, today, wait_for
from helpers import assert_centred, check, press_until_visible


# Today's list before each case: something to look at in the pictures and to filter through.
TODAY_ITEMS = [
    item("report", "Write the weekly report", [
        item("numbers", "Collect numbers from `stats.csv`"),
        item("send", "Send it to the team", checked=True),
    ]),
    item("dentist", "Call the dentist"),
    item("plants", "Water the plants", checked=True),
]


def store_today(session, items):
    session.execute("INSERT OR REPLACE INTO nesks (date, items) VALUES (?, ?)", today(),
                    json.dumps(items))


def texts(items):
    """Every text of an item tree in pre-order, with its checked state."""
    out = []
    for entry in items:
        out.append((entry["text"], entry["checked"]))
        out.extend(texts(entry.get("children") or []))
    return out


def ready_with_items(session):
    session.pages_ready()
    wait_for("app.db", lambda: session.query("SELECT COUNT(*) FROM nesks"))
    store_today(session, TODAY_ITEMS)


def picture(session, label, name):
    """A picture of the page once it has drawn what it holds now."""
    session.eval(label, """
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));""")
    session.screenshot(label, name)


def indicator(session):
    """The add-target indicator's text, None while it is hidden."""
    return session.eval("adder", """
        const el = document.getElementById('add-depth');
        return el.classList.contains('hidden') ? null : el.textContent;""")


def main_page_shows(session, text):
    return session.eval("main", f"""
        return document.getElementById('nesk-list').textContent.includes({json.dumps(text)});""")


def picker_rows(session):
    return session.eval("picker", """
        return [...document.querySelectorAll('#item-list .picker-item')]
          .map((row) => row.textContent);""")


# --- cases ------------------------------------------------------------------------------------


def adder_adds_to_today(program):
    """Ctrl+Shift+A, the target moved with Shift+Tab and back with Tab, an item typed, Enter and
    Escape: the item is stored as today's last top-level item, the window hides, and the main
    page draws the item after the refresh that followed."""
    with Session(program) as session:
        ready_with_items(session)
        check(not main_page_shows(session, "Buy oat milk"), "the main page has the item already")

        press_until_visible(session, "ctrl+shift+a", "Quick Add")
        wait_for("today's list in the quick-add page", lambda: session.eval(
            "adder", "return document.querySelectorAll('#nesk-list > div').length === 5;"))
        picture(session, "adder", "small-windows-adder")

        # Shift+Tab from the top level targets the last item; Tab from there wraps back.
        session.press("Quick Add", "shift+Tab")
        wait_for("the last item as target after Shift+Tab",
                 lambda: indicator(session) == '↳ sub-task of "Water the plants"')
        session.press("Quick Add", "Tab")
        wait_for("the top level as target after Tab", lambda: indicator(session) is None)

        session.type_text("Quick Add", "Buy oat milk")
        session.press("Quick Add", "Return")
        def stored_with_item():
            stored = session.day(today()) or []
            return stored if ("Buy oat milk", False) in texts(stored) else None

        stored = wait_for("the item in app.db", stored_with_item)
        check(stored[:-1] == TODAY_ITEMS, f"the other items changed: {stored}")
        added = stored[-1]
        check(added["text"] == "Buy oat milk" and added["checked"] is False
              and added["children"] == [] and added["id"], f"the stored item: {added}")

        session.press("Quick Add", "Escape")
        wait_for("the quick-add window to hide", lambda: not session.windows("Quick Add", True))
        wait_for("the main page to draw the item", lambda: main_page_shows(session, "Buy oat milk"))


def picker_checks_off(program):
    """Ctrl+Shift+Space, part of an item's text typed, Enter: the item is stored as checked and
    is gone from the list, which keeps the filter; the window stays shown. The dark theme stored
    before the showing is in force."""
    with Session(program) as session:
        ready_with_items(session)
        session.execute("INSERT OR REPLACE INTO settings (id, data) VALUES (1, ?)",
                        json.dumps({"theme": "dark", "highlightColor": "#0ea5e9"}))
        press_until_visible(session, "ctrl+shift+space", "Quick Pick")
        wait_for("today's open items in the quick-pick page", lambda: picker_rows(session) == [
            "Write the weekly report", "↳ Collect numbers from `stats.csv`", "Call the dentist"])
        wait_for("the dark theme", lambda: session.eval(
            "picker", "return document.documentElement.classList.contains('dark');"))
        picture(session, "picker", "small-windows-picker")

        session.type_text("Quick Pick", "DENT")
        wait_for("the filter", lambda: picker_rows(session) == ["Call the dentist"])
        session.press("Quick Pick", "Return")
        wait_for("the item checked in app.db", lambda: ("Call the dentist", True) in texts(
            session.day(today()) or []))
        wait_for("the item gone from the list", lambda: session.eval("picker", """
            return document.getElementById('item-list').textContent === 'No matches';"""))
        check(session.eval("picker", "return document.getElementById('filter-input').value;")
              == "DENT", "the filter was not kept")
        check(session.windows("Quick Pick", True), "the quick-pick window hid after the check")

        stored = session.day(today())
        expected = [(text, checked or text == "Call the dentist") for text, checked in
                    texts(TODAY_ITEMS)]
        check(texts(stored) == expected, f"app.db holds {texts(stored)}")
        wait_for("the main page to draw the check", lambda: session.eval("main", """
            return [...document.querySelectorAll('#nesk-list input[type=checkbox]')]
              .filter((box) => box.checked).length === 3;"""))


def escape_then_shown_again_takes_keys(program):
    """Escape hides a small window in the middle of its key press; shown again, each window
    still takes what is typed."""
    with Session(program) as session:
        session.pages_ready()
        for combo, title, label, field in (("ctrl+shift+space", "Quick Pick", "picker",
                                            "filter-input"),
                                           ("ctrl+shift+a", "Quick Add", "adder", "add-input")):
            for round_number in (1, 2):
                press_until_visible(session, combo, title)
                wait_for(f"{title} to take the focus", lambda: session.active_title() == title)
                wait_for(f"{field} to be emptied for the showing", lambda: session.eval(
                    label, f"return document.getElementById('{field}').value === ''"))
                session.key("x")
                wait_for(f"x typed into {title} at showing {round_number}",
                         lambda: session.eval(
                             label, f"return document.getElementById('{field}').value === 'x'"))
                session.key("Escape")
                if label == "adder":  # the first Escape empties the input, the second hides
                    session.key("Escape")
                wait_for(f"{title} to hide on Escape",
                         lambda: not session.windows(title, visible=True))


def hide_outlasts_a_busy_page(program):
    """Fast typing into a busy page, then Escape in the quick-add window or a click on the close
    button of the quick-pick window: the window hides. (WebKitGTK hands a key press that the busy
    page did not use back to the window late, after the key's release, so the window cannot
    tell from its own events alone that every key is up.)"""
    with Session(program) as session:
        session.pages_ready()
        for combo, title, label, field in (("ctrl+shift+a", "Quick Add", "adder", "add-input"),
                                           ("ctrl+shift+space", "Quick Pick", "picker",
                                            "filter-input")):
            # Each key keeps the page busy for a while, as a large completion list did.
            session.eval(label, """
                document.addEventListener('keydown', () => {
                  const until = performance.now() + 100;
                  while (performance.now() < until);
                }, true);""")
            for round_number in (1, 2):
                window = press_until_visible(session, combo, title)
                session.focus(title)
                session.tool("xdotool", "type", "--delay", "5", "--", "Hello World")
                if label == "adder":
                    session.key("Escape")
                else:
                    # The first key after a showing is sometimes lost; the rest is enough.
                    wait_for("the typed filter", lambda: session.eval(
                        label, f"return document.getElementById('{field}').value;")
                        .endswith("World"))
                    click_close_button(session, label, window)
                wait_for(f"{title} to hide at round {round_number}",
                         lambda: not session.windows(title, visible=True), patience=10)


def click_close_button(session, label, window):
    x, y, _, _ = session.geometry(window)
    box = session.eval(label, """
        const box = document.getElementById('close-btn').getBoundingClientRect();
        return [box.left + box.width / 2, box.top + box.height / 2];""")
    session.click(x + round(box[0]), y + round(box[1]), 1)


def moved_small_window_is_centred_again(program):
    """A small window that the window manager moved is centred again by its hotkey, pressed
    while the window is shown and after it has hidden."""
    with Session(program) as session:
        for combo, title, size in (("ctrl+shift+space", "Quick Pick", (420, 320)),
                                   ("ctrl+shift+a", "Quick Add", (420, 400))):
            window = press_until_visible(session, combo, title)
            assert_centred(session, window, size)
            for shown in (True, False):
                session.focus(title)
                move_by_window_manager(session, window, title, (10, 10))
                if not shown:
                    session.focus("Nesk")
                    wait_for(f"{title} to hide", lambda: not session.windows(title, True))
                press_until_visible(session, combo, title)
                wait_for(f"{title} centred again ({'shown' if shown else 'hidden'} when pressed)",
                         lambda: session.geometry(window)[:2] != (10, 10))
                assert_centred(session, window, size)


def move_by_window_manager(session, window, title, place):
    """Asks the window manager to move the window until it stays there: a window just shown may
    still take its own place after the first request."""
    def moved():
        session.tool("wmctrl", "-i", "-r", window, "-e", f"0,{place[0]},{place[1]},-1,-1")
        try:
            return wait_for(f"{title} at {place}",
                            lambda: session.geometry(window)[:2] == place, 1.0)
        except Failure:
            return None

    wait_for(f"{title} moved to {place}", moved)


if __name__ == "__main__":
    run_case([adder_adds_to_today, picker_checks_off, escape_then_shown_again_takes_keys,
              hide_outlasts_a_busy_page, moved_small_window_is_centred_again],
             sys.argv)
