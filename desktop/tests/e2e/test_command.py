"""End-to-end cases of the command line that reaches the running program: `nesk --show NAME`
acts as that hotkey does, and a second `nesk` brings the first one's main window forward. Each
session has a private session bus, on which the running program holds the name of its data
folder.

    test_command.py PROGRAM CASE

PROGRAM is nesk-probe; the commands run the real nesk beside it."""

import json
import sys

from harness import Session, item, run_case, today, wait_for
from helpers import (check, hide_main_by_close_request, main_visible, nesk_beside,
                    show_through_command)


def ready_session(program):
    return Session(program, bus=True)


def show_picker_maps_it_focused(program):
    with ready_session(program) as session:
        show_through_command(session, program, "picker", "picker-shown")
        wait_for("the quick-pick window", lambda: session.windows("Quick Pick", visible=True))
        wait_for("the quick-pick window to take the focus",
                 lambda: session.active_title() == "Quick Pick")
        session.screenshot("picker", "command-show-picker")


def show_without_a_running_program(program):
    """With none on the data folder, or no bus to find one on, the command fails with a line
    that says so; it starts nothing."""
    with ready_session(program) as session:
        session.pages_ready()
        cases = [
            ("another data folder", {"XDG_DATA_HOME": str(session.root / "elsewhere")},
             "Nesk is not running on this data folder"),
            ("no session bus", {"DBUS_SESSION_BUS_ADDRESS": ""}, "no session bus"),
        ]
        for name, env, message in cases:
            done = session.command(nesk_beside(program), "--show", "adder", env=env)
            check(done.returncode == 1, f"{name}: the command ended with {done.returncode}")
            check(done.stderr.startswith("nesk --show adder: ") and message in done.stderr,
                  f"{name}: the command wrote {done.stderr!r}")
            check(not session.windows("Quick Add", visible=True),
                  f"{name}: the running program's quick-add window was shown")
        done = session.command(nesk_beside(program), "--show", "everything")
        check(done.returncode == 2 and "main|picker|adder|notes" in done.stderr,
              f"an unknown window name gave {done.returncode}: {done.stderr!r}")


def second_start_brings_main_forward(program):
    seeded = {today(): [item("s1", "kept by the first program")]}
    with ready_session(program) as session:
        session.pages_ready()
        session.eval("main", f"await window.nesk.invoke('write_nesks',"
                             f" {{data: {json.dumps(seeded)}}});")
        hide_main_by_close_request(session)
        done = session.command(nesk_beside(program))
        check(done.returncode == 0, f"the second nesk ended with {done.returncode}: {done.stderr}")
        wait_for("the main window", lambda: main_visible(session))
        wait_for("the main window to take the focus", lambda: session.active_title() == "Nesk")
        check(session.running(), "the first program ended")
        stored = session.eval("main", "return await window.nesk.invoke('read_nesks', {});")
        check(stored == seeded, f"the first program's store holds {stored}")


CASES = [show_picker_maps_it_focused, show_without_a_running_program,
         second_start_brings_main_forward]

if __name__ == "__main__":
    run_case(CASES, sys.argv)
