"""End-to-end cases of what the user sees of a failed file opening, the note-delete question and
the small windows' edges, in the real program under its own Xvfb and openbox: clicks and keys
through the X server, the pages looked into through nesk-probe.

    test_look.py PROGRAM CASE"""

import json
import os
import sys
from pathlib import Path

from harness import Session, item, run_case, today, wait_for
from test_main_page import seed, window_origin
from test_shell import check


def path_without(program_name):
    """The test's PATH less every folder that holds a program of this name."""
    folders = os.environ.get("PATH", "").split(os.pathsep)
    return os.pathsep.join(f for f in folders if not (Path(f or ".") / program_name).exists())


def click_in_main(session, css):
    """A click through the X server on the middle of the first element of the main page that
    matches `css`."""
    x, y = window_origin(session, session.windows("Nesk", visible=True)[0])
    left, top, width, height = session.eval("main", f"""
        const box = document.querySelector({json.dumps(css)}).getBoundingClientRect();
        return [box.left, box.top, box.width, box.height];""")
    session.click(x + round(left + width / 2), y + round(top + height / 2), 1)


def toast_text(session):
    return session.eval("main", """
        const toast = document.querySelector('.toast');
        return toast ? toast.textContent : null;""")


def missing_editor_is_named_in_the_toast(program):
    """With the default editor command "code -r" and no code installed, clicking a reference to
    a file that exists names the program that could not be started; a reference to a file that
    does not exist names the file."""
    with Session(program) as session:
        project = Path(session.root) / "project"
        (project / "notes").mkdir(parents=True)
        (project / "notes" / "todo.txt").write_text("milk\n")
        session.env["PATH"] = path_without("code")
        seed(session, {today(): [item("ref", "Read @notes/todo.txt")]},
             {"basePath": str(project), "theme": "dark"})
        wait_for("the reference", lambda: session.eval(
            "main", "return document.querySelectorAll('.file-ref').length === 1;"))
        click_in_main(session, ".file-ref")
        shown = wait_for("the toast", lambda: toast_text(session))
        check(shown == 'Could not open file: the editor command "code" was not found',
              f"the toast read {shown!r}")
        session.screenshot("main", "look-missing-editor-toast")
        wait_for("the toast to go", lambda: toast_text(session) is None)

        editor = Path(session.root) / "editor"
        editor.write_text("#!/bin/sh\n")
        editor.chmod(0o700)
        session.eval("main", f"settings.editorCommand = {json.dumps(str(editor))};"
                             "document.querySelector('.file-ref').dataset.path = 'notes/gone.txt';")
        click_in_main(session, ".file-ref")
        shown = wait_for("the toast", lambda: toast_text(session))
        gone = project / "notes" / "gone.txt"
        check(shown == f'Could not open file: the file "{gone}" does not exist',
              f"the toast read {shown!r}")


CASES = [missing_editor_is_named_in_the_toast]

if __name__ == "__main__":
    run_case(CASES, sys.argv)
