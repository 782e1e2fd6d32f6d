"""End-to-end cases of the tests' own channel into the pages (nesk-probe), and that the program as
it ships has none.

    test_probe.py PROGRAM CASE"""

import struct
import sys

from harness import PageError, Session, run_case, wait_for
from helpers import check, main_visible


def expect_page_error(session, label, js, text):
    try:
        value = session.eval(label, js)
    except PageError as error:
        check(text in str(error), f"the error {str(error)!r} does not say {text!r}")
        return
    raise AssertionError(f"{js!r} answered {value!r} instead of failing")


def png_size(path):
    data = path.read_bytes()
    check(data.startswith(b"\x89PNG\r\n\x1a\n") and data[12:16] == b"IHDR", f"{path} is no PNG")
    return struct.unpack(">II", data[16:24])


def probe_answers(program):
    """Scripts run in the page's own world and their values come back as JSON, awaited; failures
    come back as the page's error text; subscriptions and pictures come from the shell."""
    with Session(program) as session:
        session.pages_ready()
        cases = [
            ("return 6 * 7;", 42),
            ("return undefined;", None),
            ("return { list: [1, 'two', null, true], text: 'ü\\n' };",
             {"list": [1, "two", None, True], "text": "ü\n"}),
            ("return await new Promise((resolve) => setTimeout(() => resolve('later'), 50));",
             "later"),
            ("return typeof window.nesk.invoke;", "function"),
            ("return location.href;", "nesk://localhost/renderer/index.html"),
        ]
        for js, expected in cases:
            value = session.eval("main", js)
            check(value == expected, f"{js!r} answered {value!r}, expected {expected!r}")
        check(session.eval("adder", "return location.pathname;") == "/adder/index.html",
              "the adder's script ran elsewhere")

        expect_page_error(session, "main", "throw new Error('thrown here');", "thrown here")
        expect_page_error(session, "main", "await window.nesk.invoke('no_such_command', {});",
                          "Command no_such_command not found")
        expect_page_error(session, "nowhere", "return 1;", "no open window with the label nowhere")

        subscribe_twice = """
            const first = await window.nesk.listen('probe-check', () => {});
            const second = await window.nesk.listen('probe-check', () => {});
            window.probeCheckOff = [first, second];"""
        session.eval("picker", subscribe_twice)
        names = session.subscriptions("picker")
        check(names.count("probe-check") == 1 and "picker-shown" in names,
              f"the picker's subscriptions: {names}")
        session.eval("picker", "for (const off of window.probeCheckOff) await off();")
        names = session.subscriptions("picker")
        check("probe-check" not in names, f"unlisten left {names}")

        check(png_size(session.screenshot("Nesk", "probe-main")) == (900, 700),
              "the main page's picture is not 900 x 700")


def program_has_no_probe_channel(program):
    """The program as it ships takes no channel from its command line."""
    session = Session(program)
    session.probing = True  # start it as the probe would be started
    with session:
        wait_for("the main window", lambda: main_visible(session))
        wait_for("app.db", lambda: session.database.exists())
        check(not session.probe_socket.exists(), "the program opened the probe's socket")
        check(session.running(), "the program ended")


CASES = (probe_answers, program_has_no_probe_channel)

if __name__ == "__main__":
    run_case(CASES, sys.argv)
