"""End-to-end cases of the system-wide hotkeys, with the real program under its own Xvfb and
openbox.

    test_hotkeys.py PROGRAM CASE
    test_hotkeys.py --hold-grab KEYSYM   (a helper client, see hold_grab)

Key events reach the program in the order they are typed, and each page gets its events in the
order they were sent; the cases count them with listeners of their own in the pages (nesk-probe).
So a case proves that an earlier key did nothing by typing a later key that does something and
waiting for that one's event, never by waiting for a while: once the quick-pick page has counted
a showing, every key typed before it has been handled; once the main page has counted an event,
it has counted every event sent before it."""

import ctypes
import json
import signal
import subprocess
import sys
from pathlib import Path

from harness import Failure, Session, run_case, wait_for
from helpers import (DEFAULT_HOTKEYS, check, hide_main_by_close_request, main_visible,
                    press_until_visible, seen)

HELD_ELSEWHERE = "a"  # with Ctrl+Shift: the default showAdder hotkey
HOLDER_READY = "held"


def start_watching(session):
    """Once the pages are ready: the test's own counters of the events of the main and the
    quick-pick page."""
    session.pages_ready()
    session.watch_events("main", ["focus-add-input", "focus-notes"])
    session.watch_events("picker", ["picker-shown"])


def event_count(session, event):
    """How many of this event the main page has counted so far."""
    return seen(session, "main", event)


def update_hotkeys(session, hotkeys):
    """The page call a settings save makes, from the main page."""
    call = json.dumps({"hotkeys": hotkeys})
    session.eval("main", f"await window.nesk.invoke('update_hotkeys', {call});")


def wait_for_event_count(session, event, count):
    wait_for(f"{event} number {count} at the main page",
             lambda: event_count(session, event) >= count)
    recorded = event_count(session, event)
    check(recorded == count, f"the main page recorded {recorded} {event}, expected {count}")


def picker_showings(session):
    return seen(session, "picker", "picker-shown")


def show_picker(session):
    """One press of the quick-pick hotkey, registered by now; returns once the page has handled
    that showing, so every key typed before it has been handled too."""
    before = picker_showings(session)
    session.key("ctrl+shift+space")
    wait_for("the quick-pick page to handle its showing",
             lambda: picker_showings(session) > before)
    check(session.windows("Quick Pick", visible=True), "the quick-pick window is not shown")


def wait_until_main_in_front(session):
    wait_for("the main window", lambda: main_visible(session))
    wait_for("the main window to take the focus", lambda: session.active_title() == "Nesk")


def failure_lines(session):
    return [line for line in session.stderr().splitlines()
            if line.startswith("Failed to register ")]


# --- cases ------------------------------------------------------------------------------------


def main_hidden_comes_back(program):
    """Ctrl+Shift+N and Ctrl+Shift+M bring the hidden main window back, focused, and the main
    page gets focus-add-input or focus-notes. The press acts, before its key is released; the
    release, which reaches the program through its key grab, does nothing."""
    with Session(program) as session:
        start_watching(session)
        hide_main_by_close_request(session)
        press_until_visible(session, "ctrl+shift+n", "Nesk")
        wait_until_main_in_front(session)
        wait_for("focus-add-input at the main page",
                 lambda: event_count(session, "focus-add-input") >= 1)

        hide_main_by_close_request(session)
        # The last hotkey the start-up run registers: once it acts, the run is over.
        press_until_visible(session, "ctrl+shift+m", "Nesk")
        wait_until_main_in_front(session)
        wait_for("focus-notes at the main page", lambda: event_count(session, "focus-notes") >= 1)
        # Every Ctrl+Shift+N went out before the first Ctrl+Shift+M, whose note is in.
        added = event_count(session, "focus-add-input")

        hide_main_by_close_request(session)
        session.tool("xdotool", "keydown", "ctrl+shift+n")
        try:
            wait_until_main_in_front(session)
            wait_for_event_count(session, "focus-add-input", added + 1)
            hide_main_by_close_request(session)
        finally:
            session.tool("xdotool", "keyup", "ctrl+shift+n")
        # Every earlier Ctrl+Shift+M went out before that press, whose note is in.
        notes = event_count(session, "focus-notes")

        show_picker(session)
        check(not main_visible(session), "the release brought the main window back")
        session.key("ctrl+shift+m")
        wait_until_main_in_front(session)
        wait_for_event_count(session, "focus-notes", notes + 1)
        wait_for_event_count(session, "focus-add-input", added + 1)
        check(not failure_lines(session), session.stderr())


def update_hotkeys_moves_an_action(program):
    """update_hotkeys with a new text for showMain: the new accelerator brings the main window
    back and the old one no longer does anything; the other actions keep their hotkeys."""
    with Session(program) as session:
        start_watching(session)
        update_hotkeys(session, {"showMain": "CommandOrControl+Alt+K"})

        # The new run may have been queued behind the start-up run: press until it is in.
        hide_main_by_close_request(session)
        press_until_visible(session, "ctrl+alt+k", "Nesk")
        wait_until_main_in_front(session)
        session.key("ctrl+shift+m")
        wait_for_event_count(session, "focus-notes", 1)
        added = event_count(session, "focus-add-input")
        check(added >= 1, "Ctrl+Alt+K showed the main window without focus-add-input")

        hide_main_by_close_request(session)
        session.key("ctrl+shift+n")
        show_picker(session)
        check(not main_visible(session), "the old Ctrl+Shift+N still shows the main window")
        session.key("ctrl+shift+m")
        wait_until_main_in_front(session)
        wait_for_event_count(session, "focus-notes", 2)
        wait_for_event_count(session, "focus-add-input", added)
        # Every text was unregistered before the new ones were registered.
        check(not failure_lines(session), session.stderr())


def accelerator_held_elsewhere(program):
    """Another X client holds Ctrl+Shift+A before the program starts: showAdder fails with its
    diagnostic line, the other three hotkeys are registered and act."""
    session = None

    def hold_before_start(_data_dir):
        holder = session.start_companion(
            [sys.executable, str(Path(__file__).resolve()), "--hold-grab", HELD_ELSEWHERE],
            stdout=subprocess.PIPE, text=True)
        line = holder.stdout.readline().strip()
        if line != HOLDER_READY:
            raise Failure(f"the other client did not take its grab (it wrote {line!r})")

    session = Session(program, prepare=hold_before_start)
    with session:
        start_watching(session)
        wait_for("the showAdder diagnostic", lambda: failure_lines(session))
        # A settings save with the same hotkeys meets the other client's grab again.
        update_hotkeys(session, DEFAULT_HOTKEYS)
        press_until_visible(session, "ctrl+shift+space", "Quick Pick")
        wait_for("the quick-pick page to handle its showing", lambda: picker_showings(session))

        hide_main_by_close_request(session)
        press_until_visible(session, "ctrl+shift+m", "Nesk")
        wait_until_main_in_front(session)
        wait_for("focus-notes at the main page", lambda: event_count(session, "focus-notes") >= 1)

        session.key("ctrl+shift+a")
        show_picker(session)
        check(not session.windows("Quick Add", visible=True), "Ctrl+Shift+A showed Quick Add")
        lines = failure_lines(session)
        check(lines and all(line.startswith("Failed to register showAdder: ") for line in lines),
              f"diagnostics: {lines}")


# --- the other client of accelerator_held_elsewhere -----------------------------------------


def hold_grab(keysym):
    """Grabs Ctrl+Shift+KEYSYM on the root window, says so on stdout and keeps the grab until
    it is ended. Xlib's default error handler ends it if the grab is refused."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                             ctypes.c_int, ctypes.c_int, ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    shift_mask, control_mask, grab_mode_async = 1 << 0, 1 << 2, 1

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(keysym.encode()))
    if keycode == 0:
        sys.exit(f"no key for {keysym}")
    x11.XGrabKey(display, keycode, control_mask | shift_mask, x11.XDefaultRootWindow(display),
                 False, grab_mode_async, grab_mode_async)
    x11.XSync(display, False)
    print(HOLDER_READY, flush=True)
    while True:
        signal.pause()


CASES = (main_hidden_comes_back, update_hotkeys_moves_an_action, accelerator_held_elsewhere)

if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--hold-grab":
        hold_grab(sys.argv[2])
    run_case(CASES, sys.argv)
