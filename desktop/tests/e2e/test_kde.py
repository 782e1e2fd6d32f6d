"""End-to-end cases against KDE Plasma's real portal stack (kde_session.py): the hotkeys are bound
at xdg-desktop-portal with xdg-desktop-portal-kde, KDE's shortcut daemon in KWin holds them, and
real key presses through KWin reach the program as the portal's Activated signals.

    test_kde.py PROGRAM CASE

PROGRAM is nesk-probe."""

import sys

from harness import Failure, run_case, wait_for
from helpers import OTHER_WINDOW, check, click, dialog_open, nesk_beside, seen, stored_settings
from kde_session import KdeSession, bind_as_earlier_session, qt_key

DEFAULT_KEYS = {"showMain": "ctrl+shift+n", "showPicker": "ctrl+shift+space",
                "showAdder": "ctrl+shift+a", "showNotes": "ctrl+shift+m"}
# Each hotkey's page and the event its press sends there.
SHOWN = {"showMain": ("main", "focus-add-input"), "showPicker": ("picker", "picker-shown"),
         "showAdder": ("adder", "adder-shown"), "showNotes": ("main", "focus-notes")}
TITLES = {"picker": "Quick Pick", "adder": "Quick Add"}
# How long one press is given to reach its page before it is pressed again.
PRESS_PATIENCE = 3.0


def failure_lines(session):
    return [line for line in session.stderr().splitlines() if "Failed to register" in line]


def bound_as(session, keys):
    """Waits until the daemon's component of the program holds exactly these keys, and that no
    other component holds any of them."""
    wanted = {shortcut: [qt_key(combo)] for shortcut, combo in keys.items()}

    def holds():
        components = session.components()
        ours = {shortcut: held for shortcut, held in components.get("nesk", {}).items() if held}
        others = {name: shortcuts for name, shortcuts in components.items() if name != "nesk"
                  and any(held in wanted.values() for held in shortcuts.values())}
        return ours == wanted and not others

    try:
        wait_for(f"KDE's shortcut daemon to hold {keys} for the program", holds)
    except Failure as failure:
        held = {name: shortcuts for name, shortcuts in session.components().items()
                if name.startswith("nesk") or any(held in wanted.values()
                                                   for held in shortcuts.values())}
        raise Failure(f"{failure}; it holds {held}") from None


def watch_all(session):
    session.watch_events("main", ["focus-add-input", "focus-notes"])
    session.watch_events("picker", ["picker-shown"])
    session.watch_events("adder", ["adder-shown"])


def press_shows(session, shortcut, combo):
    """Presses the combination until its hotkey's page has handled one more showing (a binding
    made just now at the portal is in place only once the program has its answer, which the
    test cannot see); the small windows are then shown by KWin."""
    label, event = SHOWN[shortcut]
    before = seen(session, label, event)

    def handled():
        session.press(combo)
        try:
            return wait_for(f"{combo} to send {event}",
                            lambda: seen(session, label, event) > before, PRESS_PATIENCE)
        except Failure:
            return False

    wait_for(f"{combo} to send {event}", handled)
    if label in TITLES:
        wait_for(f"KWin to show {TITLES[label]}",
                 lambda: TITLES[label] in session.shown_titles())


def each_press_shows(session, keys):
    # The small windows hide when they lose the focus; the main window's hotkey last brings the
    # focus back to it for what follows.
    for shortcut in ("showPicker", "showAdder", "showNotes", "showMain"):
        press_shows(session, shortcut, keys[shortcut])


def old_key_does_nothing(session, old, new):
    """The old quick-pick key, pressed before the new one: once the new one's showing has reached
    the quick-pick page, the old one's would have reached it first."""
    before = seen(session, "picker", "picker-shown")
    session.press(old)
    session.press(new)
    wait_for(f"{new} to send picker-shown",
             lambda: seen(session, "picker", "picker-shown") >= before + 1)
    check(seen(session, "picker", "picker-shown") == before + 1, f"{old} still shows Quick Pick")


def open_dialog(session):
    wait_for("the main window to be active", lambda: session.active_title() == "Nesk")
    click(session, "btn-settings")
    wait_for("the settings dialog", lambda: dialog_open(session))


def record_and_cancel(session):
    """Starts recording the notes hotkey, ends it with Escape on KWin's keyboard and leaves the
    dialog with Cancel: the recorder let go of the hotkeys meanwhile and took them up again."""
    open_dialog(session)
    click(session, "hotkey-notes-record")
    session.eval("main", "if (typeof hotkeyCalls !== 'undefined') await hotkeyCalls;")
    session.press("esc")
    wait_for("the recorder to stop", lambda: session.eval("main", "return recordingHotkey === null;"))
    click(session, "settings-cancel")
    wait_for("the dialog to close after Cancel", lambda: not dialog_open(session))


def record_picker_key(session, combo):
    """Opens the settings, records the quick-pick hotkey by pressing the combination on KWin's
    keyboard once the recorder has let go of the hotkeys, and saves."""
    open_dialog(session)
    click(session, "hotkey-picker-record")
    session.eval("main", "if (typeof hotkeyCalls !== 'undefined') await hotkeyCalls;")
    session.press(combo)
    shown = wait_for(f"{combo} recorded", lambda: session.eval("main", """
        const shown = document.getElementById('hotkey-picker-display').textContent;
        return recordingHotkey === null && shown !== 'Ctrl + Shift + Space' && shown;"""))
    check(shown == "Ctrl + Alt + P", f"the dialog shows {shown!r}")
    click(session, "settings-save")
    wait_for("the dialog to close after Save", lambda: not dialog_open(session))


def hotkeys_stay_bound_across_save_and_restart(program):
    """At start the four are bound at Plasma's portal and each real press shows its window; so
    they are after the recorder was only opened. A Save that moves the quick-pick hotkey to
    Ctrl+Alt+P leaves the other three bound to their keys, binds the new one, and frees the old
    key; after a restart the saved set is bound again, in the one component of the program."""
    with KdeSession(program) as session:
        session.pages_ready()
        bound_as(session, DEFAULT_KEYS)
        watch_all(session)
        each_press_shows(session, DEFAULT_KEYS)

        record_and_cancel(session)
        bound_as(session, DEFAULT_KEYS)
        each_press_shows(session, DEFAULT_KEYS)

        record_picker_key(session, "ctrl+alt+p")
        moved = {**DEFAULT_KEYS, "showPicker": "ctrl+alt+p"}
        stored = stored_settings(session)["hotkeys"]
        check(stored["showPicker"] == "CommandOrControl+Alt+P", f"app.db holds {stored}")
        bound_as(session, moved)
        each_press_shows(session, moved)
        old_key_does_nothing(session, "ctrl+shift+space", "ctrl+alt+p")
        check(not failure_lines(session), "\n".join(failure_lines(session)))

        session.restart()
        session.pages_ready()
        bound_as(session, moved)
        watch_all(session)
        each_press_shows(session, moved)
        old_key_does_nothing(session, "ctrl+shift+space", "ctrl+alt+p")
        check(not failure_lines(session), "\n".join(failure_lines(session)))
        components = [name for name in session.components() if name.startswith("nesk")]
        check(components == ["nesk"], f"the program's components: {components}")


def earlier_components_give_up_their_keys(program):
    """Components that earlier versions left in KDE's shortcut daemon, one per portal session
    ("nesk1", "nesk3"), hold the default keys; at start they are cleared and the four are bound
    in the program's one component."""
    triggers = [["showMain", "CTRL+SHIFT+n"], ["showPicker", "CTRL+SHIFT+space"],
                ["showAdder", "CTRL+SHIFT+a"], ["showNotes", "CTRL+SHIFT+m"]]
    session = None

    def earlier_sessions(_data_dir):
        bind_as_earlier_session(session, "nesk1", triggers)
        bind_as_earlier_session(session, "nesk3", triggers[1:])

    session = KdeSession(program, prepare=earlier_sessions)
    with session:
        session.pages_ready()
        bound_as(session, DEFAULT_KEYS)
        watch_all(session)
        each_press_shows(session, DEFAULT_KEYS)
        components = sorted(name for name in session.components() if name.startswith("nesk"))
        check(components == ["nesk"], f"the program's components: {components}")
        check(not failure_lines(session), "\n".join(failure_lines(session)))


def key_held_elsewhere_is_named(program):
    """Another program holds Ctrl+Shift+A at the portal: one line names showAdder and points to
    `nesk --show adder`, and the other three are bound and work."""
    session = None

    def other_program(_data_dir):
        bind_as_earlier_session(session, "other", [["grab", "CTRL+SHIFT+a"]])

    session = KdeSession(program, prepare=other_program)
    with session:
        session.pages_ready()
        others = {k: v for k, v in DEFAULT_KEYS.items() if k != "showAdder"}
        wait_for("a line about showAdder", lambda: failure_lines(session))
        lines = failure_lines(session)
        check(len(lines) == 1 and lines[0].startswith("Failed to register showAdder: ")
              and "`nesk --show adder`" in lines[0], "\n".join(lines))
        held = session.components()
        check(held["other"]["grab"] == [qt_key("ctrl+shift+a")], f"the daemon holds {held}")
        check({k: v for k, v in held["nesk"].items() if v} ==
              {k: [qt_key(combo)] for k, combo in others.items()}, f"the daemon holds {held}")
        watch_all(session)
        for shortcut in ("showPicker", "showNotes", "showMain"):
            press_shows(session, shortcut, others[shortcut])
        check(failure_lines(session) == lines, "\n".join(failure_lines(session)))


def main_comes_forward_from_behind(program):
    """A press at Plasma's portal comes without an activation token, and so does a `nesk --show
    main` from a key binding: the main window, shown behind another program's window, comes
    forward active on each."""
    with KdeSession(program) as session:
        session.pages_ready()
        bound_as(session, DEFAULT_KEYS)
        wait_for("the main window to be active", lambda: session.active_title() == "Nesk")
        session.start_companion(["/usr/bin/python3", "-c", OTHER_WINDOW])
        wait_for("the other program's window to be active",
                 lambda: session.active_title() == "Other program")
        session.press("ctrl+shift+n")
        wait_for("the main window to be active after its hotkey",
                 lambda: session.active_title() == "Nesk")

        session.activate("Other program")
        wait_for("the other program's window to be active",
                 lambda: session.active_title() == "Other program")
        done = session.command(nesk_beside(program), "--show", "main")
        check(done.returncode == 0, f"nesk --show main ended with {done.returncode}: {done.stderr}")
        wait_for("the main window to be active after nesk --show main",
                 lambda: session.active_title() == "Nesk")


CASES = [hotkeys_stay_bound_across_save_and_restart, earlier_components_give_up_their_keys,
         key_held_elsewhere_is_named, main_comes_forward_from_behind]

if __name__ == "__main__":
    run_case(CASES, sys.argv)
