"""End-to-end cases of a Wayland session: a headless sway, the program on GTK's Wayland
backend, a private session bus, and where a case asks for it the stand-in of the desktop
portal's global shortcuts. Keys cannot be sent into such a session from outside it; the portal
stand-in presses the bound shortcuts instead, as the compositor would.

    test_wayland.py PROGRAM CASE

PROGRAM is nesk-probe; the commands run the real nesk beside it."""

import json
import subprocess
import sys
import time
from pathlib import Path

from harness import Failure, WaylandSession, run_case, wait_for
from test_command import nesk_beside, show_through_command
from test_shell import check, seen

DEFAULT_TRIGGERS = [
    ["showMain", "CTRL+SHIFT+n", "Show the main window"],
    ["showPicker", "CTRL+SHIFT+space", "Show Quick Pick"],
    ["showAdder", "CTRL+SHIFT+a", "Show Quick Add"],
    ["showNotes", "CTRL+SHIFT+m", "Show the notes"],
]


def failure_lines(session):
    return [line for line in session.stderr().splitlines() if "Failed to register" in line]


def wait_for_focus(session, title):
    """The compositor's focus; with no keyboard in the headless session it sends no keyboard
    focus to the window."""
    wait_for(f"{title} to have the compositor's focus",
             lambda: session.focused_window() == title)


def last_bind(session, count):
    binds = wait_for(f"bound set number {count} at the portal",
                     lambda: len(session.portal_binds()) >= count and session.portal_binds())
    return binds[count - 1]


def show_adder_focused(program):
    """With a panel's watcher and no portal: the tray item registers, one line says what the
    hotkeys need, and the command shows the quick-add window with the focus."""
    with WaylandSession(program, watcher=True) as session:
        wait_for("the tray item's registration", session.watcher.registered)
        show_through_command(session, program, "adder", "adder-shown")
        wait_for_focus(session, "Quick Add")
        session.screenshot("adder", "wayland-show-adder")
        told = [line for line in session.stderr().splitlines() if "nesk --show" in line]
        check(len(told) == 1 and "org.freedesktop.portal.GlobalShortcuts" in told[0],
              f"the lines about the hotkeys: {told}")


def portal_binds_the_four(program):
    """At start the four hotkeys are bound at the portal with their triggers, and the portal's
    press of each shows its window."""
    with WaylandSession(program, portal=True) as session:
        session.pages_ready()
        bound = last_bind(session, 1)
        check(bound["shortcuts"] == DEFAULT_TRIGGERS, f"the portal bound {bound}")
        session.watch_events("picker", ["picker-shown"])
        session.watch_events("main", ["focus-notes"])
        session.portal_activate("showPicker")
        wait_for("picker-shown", lambda: seen(session, "picker", "picker-shown") == 1)
        wait_for_focus(session, "Quick Pick")
        session.portal_activate("showNotes")
        wait_for("focus-notes", lambda: seen(session, "main", "focus-notes") == 1)
        check(seen(session, "picker", "picker-shown") == 1, "showNotes showed the quick pick")
        check(not failure_lines(session), "\n".join(failure_lines(session)))


def settings_save_binds_the_new_set(program):
    """A hotkey recorded in the settings dialog and saved is bound at the portal as a new set,
    whose press shows its window; the old session's is no longer bound."""
    with WaylandSession(program, portal=True) as session:
        session.pages_ready()
        first = last_bind(session, 1)
        click = "document.getElementById({}).click();"
        session.eval("main", click.format(json.dumps("btn-settings")))
        session.eval("main", click.format(json.dumps("hotkey-picker-record")))
        # The recorder reads the page's key events; the compositor's keys cannot be sent here.
        session.eval("main", """document.dispatchEvent(new KeyboardEvent('keydown',
            {key: 'p', code: 'KeyP', ctrlKey: true, altKey: true, bubbles: true}));""")
        session.eval("main", click.format(json.dumps("settings-save")))
        wanted = [list(entry) for entry in DEFAULT_TRIGGERS]
        wanted[1][1] = "CTRL+ALT+p"
        latest = wait_for("the new set at the portal",
                          lambda: next((b for b in reversed(session.portal_binds())
                                        if b["shortcuts"] == wanted), None))
        check(latest["session"] != first["session"], "the new set reused the first session")
        session.watch_events("picker", ["picker-shown"])
        session.portal_activate("showPicker")
        wait_for("picker-shown", lambda: seen(session, "picker", "picker-shown") == 1)
        check(not failure_lines(session), "\n".join(failure_lines(session)))


# A window of another program, which a new window takes the focus from.
OTHER_WINDOW = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Other program")
window.set_default_size(300, 200)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""

# Long enough for a focus change that the compositor was asked for to have been made.
SETTLE = 2.0


def mint_activation_token(session, program):
    """A token from the compositor, as a launcher gets one for the user's action; it stays
    valid while the returned process runs."""
    minter = session.start_companion([str(Path(program).with_name("activation-token"))],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
    line = minter.stdout.readline().decode().strip()
    if not line:
        raise Failure(f"no activation token: {minter.stderr.read().decode()}")
    return minter, line


def show_main_by_command(session, program, token):
    """`nesk --show main` with this token in its environment (none when empty)."""
    env = {"XDG_ACTIVATION_TOKEN": token} if token else {}
    done = session.command(nesk_beside(program), "--show", "main", env=env)
    check(done.returncode == 0, f"nesk --show main ended with {done.returncode}: {done.stderr}")


def show_main_by_portal(session, program, token):
    """The portal's press of showMain, with this token in its options (none when empty)."""
    session.portal_activate("showMain", token)


def token_focuses_main_from_behind(program, show_main, portal=False):
    """With a compositor that gives the focus to an activation with a valid token: the main
    window, shown behind another program's window, takes the focus when `show_main` brings it
    forward with a launcher's token, and not without one."""
    with WaylandSession(program, portal=portal,
                        sway_lines="focus_on_window_activation focus\n") as session:
        session.pages_ready()
        wait_for_focus(session, "Nesk")
        session.watch_events("main", ["focus-add-input"])
        session.start_companion(["/usr/bin/python3", "-c", OTHER_WINDOW])
        wait_for_focus(session, "Other program")

        show_main(session, program, "")
        wait_for("the main page to handle its showing",
                 lambda: seen(session, "main", "focus-add-input") == 1)
        time.sleep(SETTLE)
        check(session.focused_window() == "Other program",
              f"without a token the focus went to {session.focused_window()}")

        minter, token = mint_activation_token(session, program)
        show_main(session, program, token)
        wait_for("the main page to handle its showing",
                 lambda: seen(session, "main", "focus-add-input") == 2)
        wait_for_focus(session, "Nesk")
        session.screenshot("main", "wayland-token-focuses-main")
        minter.stdin.close()
        check(token not in session.stderr(), "the token was written out")


def token_gives_a_shown_window_the_focus(program):
    token_focuses_main_from_behind(program, show_main_by_command)


def portal_token_gives_a_shown_window_the_focus(program):
    token_focuses_main_from_behind(program, show_main_by_portal, portal=True)


CASES = [show_adder_focused, portal_binds_the_four, settings_save_binds_the_new_set,
         token_gives_a_shown_window_the_focus, portal_token_gives_a_shown_window_the_focus]

if __name__ == "__main__":
    run_case(CASES, sys.argv)
