"""End-to-end cases of the real program under its own Xvfb, openbox and (where needed) trayer.

    test_shell.py PROGRAM CASE

The cases that look into the pages run nesk-probe: they run their own scripts in the real pages
and count events with listeners of their own, in the pages' memory; the pages write nothing to
the store for them."""

import datetime
import json
import os
import subprocess
import sys

from harness import PAGE_EVENTS, PATIENCE, Session, run_case, wait_for
from helpers import (DEFAULT_HOTKEYS, WINDOWS, assert_centred, check, click_menu_item,
                     hide_main_by_close_request, main_visible, open_tray_menu, press_until_visible,
                     seen)


ALL_EVENTS = [event for events in PAGE_EVENTS.values() for event in events]

# Calls and fetches no page of the program makes, run in a page: a file outside the page table,
# a file of the table that no page links, a shell command the access list does not grant, the
# shortcut group, a name nothing handles and arguments sent as bytes.
SHELL_PROBES = """
  const outcome = (promise) =>
    promise.then((value) => ({ value }), (error) => ({ error: String(error) }));
  const fetched = (path) =>
    fetch(path).then((response) => `status ${response.status}`, (error) => `failed: ${error.name}`);
  const { invoke } = window.nesk;
  return {
    settings: await invoke('read_settings', {}),
    missingFile: await fetched('/nope.html'),
    unlinkedFile: await fetched('/renderer/styles.css'),
    windowHide: await outcome(invoke('plugin:window|hide', { label: 'main' })),
    shortcutRegister: await outcome(window.nesk.globalShortcut.register('CmdOrCtrl+K')),
    unknownCommand: await outcome(invoke('no_such_command', {})),
    bytesPayload: await outcome(invoke('write_notes', new Uint8Array([1, 2, 3]))),
    frozen: Object.isFrozen(window.nesk),
  };
"""


def assert_small_window_kind(session, window, size):
    """No frame, above the others, no taskbar or pager entry, and not resizable."""
    props = session.properties(window, "_NET_WM_STATE", "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS")
    for state in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"):
        check(state in props, f"{state} missing: {props}")
    check("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0" in props, f"decorated: {props}")
    for bound in ("minimum", "maximum"):
        check(f"{bound} size: {size[0]} by {size[1]}" in props, f"resizable: {props}")


# --- cases ------------------------------------------------------------------------------------


def windows_at_start(program):
    """Main shown, the small windows created hidden, each at its inner size; app.db created;
    the command line (here one that would name another display) is ignored."""
    with Session(program) as session:
        wait_for("the main window", lambda: main_visible(session))
        for title, label, size, shown in WINDOWS:
            found = wait_for(f"window {label}", lambda: session.windows(title))
            check(len(found) == 1, f"{len(found)} windows titled {title}")
            check(bool(session.windows(title, visible=True)) == shown,
                  f"{label} should be {'shown' if shown else 'hidden'} at start")
            check(session.geometry(found[0])[2:] == size, f"{label} is not {size}")
        main = session.windows("Nesk")[0]
        check("minimum size: 600 by 400" in session.properties(main, "WM_NORMAL_HINTS"),
              "the main window has no minimum size of 600 x 400")
        wait_for("app.db", lambda: session.database.exists())
        check(session.running(), "the program ended")


def page_calls_answered(program):
    """A page's invoke reaches the dispatcher and its answer comes back; the shell refuses what
    the access list does not grant, does not serve paths outside the page table, and passes
    bytes on as bytes."""
    with Session(program) as session:
        session.pages_ready()
        answers = {label: session.eval(label, SHELL_PROBES) for label in PAGE_EVENTS}
        settings = answers["main"]["settings"]
        check(settings.get("theme") == "light" and settings.get("hotkeys") == DEFAULT_HOTKEYS,
              f"read_settings answered {settings}")
        for label in ("picker", "adder"):
            check(answers[label]["settings"] == settings,
                  f"read_settings answered {answers[label]['settings']} to {label}")

        for label, probes in answers.items():
            expected = {
                "missingFile": "failed: TypeError",
                "unlinkedFile": "status 200",
                "windowHide": {"error": "Command plugin:window|hide not allowed by ACL"},
                "shortcutRegister": {
                    "error": "Command plugin:global-shortcut|register not allowed by ACL"},
                "unknownCommand": {"error": "Command no_such_command not found"},
                "frozen": True,
            }
            for key, value in expected.items():
                check(probes.get(key) == value,
                      f"{label} probe {key}: {probes.get(key)!r}, expected {value!r}")
            check("bytes payload" in probes["bytesPayload"].get("error", ""),
                  f"a bytes payload reached the dispatcher from {label} as"
                  f" {probes['bytesPayload']}")


def events_reach_listeners(program):
    """Hotkeys show the windows (the small ones centred and focused) and their events reach the
    one page that listens; a small window hides when it loses the focus."""
    with Session(program) as session:
        session.pages_ready()
        for label in PAGE_EVENTS:
            session.watch_events(label, ALL_EVENTS)

        picker = press_until_visible(session, "ctrl+shift+space", "Quick Pick")
        assert_centred(session, picker, (420, 320))
        assert_small_window_kind(session, picker, (420, 320))
        wait_for("the quick-pick window to take the focus",
                 lambda: session.active_title() == "Quick Pick")
        wait_for("picker-shown at the picker page", lambda: seen(session, "picker", "picker-shown"))

        session.key("ctrl+shift+n")
        wait_for("the main window to take the focus", lambda: session.active_title() == "Nesk")
        wait_for("the picker to hide on focus loss",
                 lambda: not session.windows("Quick Pick", visible=True))
        wait_for("focus-add-input at the main page",
                 lambda: seen(session, "main", "focus-add-input"))

        adder = press_until_visible(session, "ctrl+shift+a", "Quick Add")
        assert_centred(session, adder, (420, 400))
        assert_small_window_kind(session, adder, (420, 400))
        wait_for("adder-shown at the adder page", lambda: seen(session, "adder", "adder-shown"))

        session.key("ctrl+shift+m")
        wait_for("focus-notes at the main page", lambda: seen(session, "main", "focus-notes"))
        # One press, one event, to every page that listens; each page's deliveries keep the
        # order of the presses, so the last one in means the others are in. The small windows'
        # hotkeys may have been pressed again while their window was on its way.
        counts = {label: session.events_seen(label) for label in PAGE_EVENTS}
        shown = counts["picker"]["picker-shown"], counts["adder"]["adder-shown"]
        check(min(shown) >= 1, f"the small pages counted {shown} showings")
        expected = {"focus-add-input": 1, "focus-notes": 1, "refresh": 0,
                    "picker-shown": shown[0], "adder-shown": shown[1]}
        for label, received in counts.items():
            check(received == expected, f"the {label} page received {received}, not {expected}")


def closed_small_window_is_gone(program):
    """A close request on the quick-pick window is not refused: the window is gone for the rest
    of the process, and its hotkey then finds nothing to show."""
    with Session(program) as session:
        session.pages_ready()
        press_until_visible(session, "ctrl+shift+space", "Quick Pick")
        session.tool("wmctrl", "-c", "Quick Pick")
        wait_for("the quick-pick window to close", lambda: not session.windows("Quick Pick"))
        session.key("ctrl+shift+space")
        # The adder's hotkey shows its window, so the picker's one has been handled by then.
        press_until_visible(session, "ctrl+shift+a", "Quick Add")
        check(not session.windows("Quick Pick"), "the closed window came back")
        check(session.running(), "closing the quick-pick window ended the program")


def close_hides_main_and_tray_restores(program):
    """A close request hides the main window and the process stays; the release of a left click
    on the tray icon brings it back, and the left button never opens the menu."""
    with Session(program, tray=True) as session:
        hide_main_by_close_request(session)
        icon = session.tray_icon_centre()
        known = session.visible_program_windows()
        session.click(*icon, 1)
        wait_for("the main window to come back", lambda: main_visible(session))
        wait_for("the main window to take the focus", lambda: session.active_title() == "Nesk")
        opened = set(session.visible_program_windows()) - set(known) - set(main_visible(session))
        check(not opened, "a left click opened a menu")


def tray_menu_show_and_quit(program):
    """The right button opens the tray menu: "Show" brings the hidden main window back, and
    "Quit" ends the program with exit code 0."""
    with Session(program, tray=True) as session:
        hide_main_by_close_request(session)
        icon = session.tray_icon_centre()
        click_menu_item(session, open_tray_menu(session, icon), 0)
        wait_for("Show to bring the main window back", lambda: main_visible(session))
        click_menu_item(session, open_tray_menu(session, icon), 1)
        code = session.wait_for_exit()
        check(code == 0, f"Quit ended the program with {code}: {session.stderr()}")


def not_a_database(program):
    """A store that cannot be opened ends the start with 101 and the step's message on standard
    error; a user started from a desktop menu sees neither, so the program first says it in a
    window of its own (the windows gone), which waits to be closed."""
    def garbage(data_dir):
        (data_dir / "app.db").write_bytes(b"this is not an SQLite database\n" * 64)

    def file_for_folder(data_dir):
        data_dir.rmdir()
        data_dir.write_text("a file where the data folder goes")

    for prepare, line in ((garbage, "failed to configure database: file is not a database"),
                          (file_for_folder, "failed to create app data dir")):
        with Session(program, prepare=prepare) as session:
            dialog = wait_for("the message window",
                              lambda: session.dialogs("Nesk") or not session.running())
            check(session.running(), f"the program ended without a message: {session.stderr()}")
            check(line in session.stderr(), session.stderr())
            # The main window's own X window may outlive its destruction by a moment while the
            # web view lets go of it; what counts is that only the message is shown.
            shown = session.windows("Nesk", visible=True)
            check(shown == dialog, f"the main window is still shown: {shown} against {dialog}")
            session.tool("xdotool", "windowactivate", "--sync", dialog[0])
            session.key("Return")
            code = session.wait_for_exit()
            check(code == 101, f"exit code {code}")


def without_display(program):
    """Without a display the shell cannot start: exit code 101 and the run's message."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    result = subprocess.run([program], env=env, capture_output=True, text=True,
                            timeout=PATIENCE)
    check(result.returncode == 101, f"exit code {result.returncode}")
    check("error while running application: " in result.stderr, result.stderr)


def stored_data_survives_start(program):
    """Days, notes and settings stored in app.db before a start are unchanged once the program
    has started and every page has loaded and finished its start-up, and the pages read them."""
    today = datetime.date.today().isoformat()
    days = {
        today: [{"id": "t1", "text": "today's `item` @src/a.c:3", "checked": False, "children": [
            {"id": "t2", "text": "child ✓ <b>&amp;", "checked": True, "children": []}]}],
        "2020-02-29": [{"id": "l1", "text": "leap day", "checked": True, "children": []}],
    }
    notes = [
        {"id": "n1", "name": "Groceries", "content": "milk\neggs\n", "updated":
         "2026-01-02T03:04:05.678Z"},
        {"id": "n2", "name": "", "content": "Ünïcødé 😀 \"quoted\"", "updated":
         "2025-12-31T23:59:59.999Z"},
    ]
    settings = {"theme": "light", "highlightColor": "#112233", "basePath": "/tmp",
                "hotkeys": DEFAULT_HOTKEYS}

    def seed(data_dir):
        session.execute("DELETE FROM nesks")
        session.execute("DELETE FROM notes")
        for day, items in days.items():
            session.execute("INSERT INTO nesks (date, items) VALUES (?, ?)", day,
                            json.dumps(items))
        for note in notes:
            session.execute("INSERT INTO notes (id, name, content, updated) VALUES (?, ?, ?, ?)",
                            note["id"], note["name"], note["content"], note["updated"])
        session.execute("INSERT OR REPLACE INTO settings (id, data) VALUES (1, ?)",
                        json.dumps(settings))

    def stored():
        return [session.query(f"SELECT * FROM {table} ORDER BY 1")
                for table in ("nesks", "notes", "settings")]

    with Session(program) as session:
        # The program creates the tables; the seed goes in while it does not run.
        wait_for("the tables", lambda: len(session.query(
            "SELECT name FROM sqlite_master WHERE type = 'table'")) == 3)
        session.restart(between=seed)
        before = stored()
        session.pages_ready()
        # The shell answers a page's calls in order: once these are answered, every call the
        # pages made in their start-up has been carried out.
        read = {label: session.eval(label, """
            const { invoke } = window.nesk;
            return { nesks: await invoke('read_nesks', {}), notes: await invoke('read_notes', {}) };
        """) for label in PAGE_EVENTS}
        after = stored()
        check(after == before, f"the start changed the store:\nbefore {before}\nafter  {after}")
        for label, answer in read.items():
            check(answer["nesks"] == days, f"read_nesks answered {answer['nesks']} to {label}")
            check(answer["notes"] == notes, f"read_notes answered {answer['notes']} to {label}")


CASES = (windows_at_start, page_calls_answered, events_reach_listeners, closed_small_window_is_gone,
         close_hides_main_and_tray_restores, tray_menu_show_and_quit, not_a_database,
         without_display, stored_data_survives_start)

if __name__ == "__main__":
    run_case(CASES, sys.argv)
