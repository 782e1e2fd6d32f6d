"""End-to-end cases of a Wayland session: a headless sway, the program on GTK's Wayland
backend, a private session bus, and where a case asks for it the stand-in of the desktop
portal's global shortcuts. Keys cannot be sent into such a session from outside it; the portal
stand-in presses the bound shortcuts instead, as the compositor would.

    test_wayland.py PROGRAM CASE

PROGRAM is nesk-probe; the commands run the real nesk beside it."""

import json
import subprocess
import sys
from pathlib import Path

from harness import Failure, WaylandSession, run_case, wait_for
from helpers import (ITEM, ITEM_PATH, OTHER_WINDOW, check, click_entry, nesk_beside, seen,
                     show_through_command)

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


def portal_lines(session):
    return (session.root / "portal.out").read_text().splitlines()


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
        check(not failure_lines(session), "\n".join(failure_lines(session)))


def portal_binds_the_four(program):
    """At start the four hotkeys are bound at the portal with their triggers, and the portal's
    press of each shows its window."""
    with WaylandSession(program, portal=True) as session:
        session.pages_ready()
        bound = last_bind(session, 1)
        check(bound["shortcuts"] == DEFAULT_TRIGGERS, f"the portal bound {bound}")
        # The portal of Plasma 5.27 reads the list from CreateSession's options; this one, as the
        # current portal does, knows no such option and binds the set in BindShortcuts.
        created = [line for line in portal_lines(session) if line.startswith("created ")]
        check(created == [f"created {bound['session']} handle_token,session_handle_token,"
                          "shortcuts"], f"the portal's sessions: {created}")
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
    whose press shows its window. Each set before it was closed first, and every set is bound in
    a session of the same token, so that a desktop which keeps shortcuts by that token keeps the
    unchanged ones on their keys."""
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
        check(latest["session"] == first["session"], "the new set is in a session of another"
              f" token: {latest['session']}, first {first['session']}")
        # Between two bound sets the session of the first was closed.
        bound_or_closed = [line for line in portal_lines(session)
                           if line.startswith("{") or line.startswith("closed ")]
        for before, after in zip(bound_or_closed, bound_or_closed[1:]):
            check(not (before.startswith("{") and after.startswith("{")),
                  f"a set was bound over another: {bound_or_closed}")
        session.watch_events("picker", ["picker-shown"])
        session.portal_activate("showPicker")
        wait_for("picker-shown", lambda: seen(session, "picker", "picker-shown") == 1)
        check(not failure_lines(session), "\n".join(failure_lines(session)))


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


def show_main_by_tray(session, program, token):
    """A left click on the tray item as a panel makes it: the token first, where it has one
    (Plasma's does), then Activate (waybar calls only that)."""
    item = wait_for("the tray item's registration", session.watcher.registered)[-1]
    if token:
        session.bus_call(item, ITEM_PATH, ITEM, "ProvideXdgActivationToken", "(s)", (token,))
    session.bus_call(item, ITEM_PATH, ITEM, "Activate", "(ii)", (0, 0))


def show_main_by_tray_menu(session, program, token):
    """The tray menu's "Show"; a panel hands over no token for it."""
    item = wait_for("the tray item's registration", session.watcher.registered)[-1]
    click_entry(session, item, "/MenuBar", "Show")


def container_id(session, title):
    """The id of sway's container of the window with this title; a window mapped anew has a new
    one."""
    tree = json.loads(session.tool("swaymsg", "-s", session.sway_socket, "-t", "get_tree"))

    def find(node):
        if node.get("type") in ("con", "floating_con") and node.get("name") == title:
            return node["id"]
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            if (found := find(child)) is not None:
                return found
        return None

    return find(tree)


def other_program_in_front(session):
    """Another program's window, in front of the main window with the focus: started at the
    first call, focused through the compositor at the next."""
    if container_id(session, "Other program") is None:
        session.start_companion(["/usr/bin/python3", "-c", OTHER_WINDOW])
    else:
        session.tool("swaymsg", "-s", session.sway_socket, '[title="^Other program$"] focus')
    wait_for_focus(session, "Other program")


def token_focuses_main_from_behind(program, show_main, portal=False, watcher=False):
    """With a compositor that gives the focus to an activation with a valid token: the main
    window, shown behind another program's window, takes the focus where it is when `show_main`
    brings it forward with a launcher's token; without one it is mapped anew, which gives it the
    focus too."""
    with WaylandSession(program, portal=portal, watcher=watcher,
                        sway_lines="focus_on_window_activation focus\n") as session:
        session.pages_ready()
        wait_for_focus(session, "Nesk")
        main = container_id(session, "Nesk")
        other_program_in_front(session)

        minter, token = mint_activation_token(session, program)
        show_main(session, program, token)
        wait_for_focus(session, "Nesk")
        check(container_id(session, "Nesk") == main, "with a token the window was mapped anew")
        session.screenshot("main", "wayland-token-focuses-main")
        minter.stdin.close()
        check(token not in session.stderr(), "the token was written out")

        other_program_in_front(session)
        show_main(session, program, "")
        wait_for_focus(session, "Nesk")
        check(container_id(session, "Nesk") != main, "without a token the window kept its map")


def token_gives_a_shown_window_the_focus(program):
    token_focuses_main_from_behind(program, show_main_by_command)


def portal_token_gives_a_shown_window_the_focus(program):
    token_focuses_main_from_behind(program, show_main_by_portal, portal=True)


def tray_token_gives_a_shown_window_the_focus(program):
    token_focuses_main_from_behind(program, show_main_by_tray, watcher=True)


def main_comes_forward_without_a_token(program):
    """Under sway's own rules (an activation only marks a window urgent) and with no token, as
    from waybar's tray or a `bindsym ... exec nesk --show main`: the main window behind another
    program's window comes forward with the focus on the tray item's Activate, the tray menu's
    Show and `nesk --show main`."""
    with WaylandSession(program, watcher=True) as session:
        session.pages_ready()
        wait_for_focus(session, "Nesk")
        for show_main in (show_main_by_tray, show_main_by_tray_menu, show_main_by_command):
            other_program_in_front(session)
            show_main(session, program, "")
            try:
                wait_for_focus(session, "Nesk")
            except Failure as failure:
                raise Failure(f"{show_main.__name__}: {failure}") from None


CASES = [show_adder_focused, portal_binds_the_four, settings_save_binds_the_new_set,
         token_gives_a_shown_window_the_focus, portal_token_gives_a_shown_window_the_focus,
         tray_token_gives_a_shown_window_the_focus, main_comes_forward_without_a_token]

if __name__ == "__main__":
    run_case(CASES, sys.argv)
