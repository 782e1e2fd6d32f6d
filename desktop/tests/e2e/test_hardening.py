"""End-to-end cases of what a hostile page or text could try in the real program: loads outside
the private origin, a NUL in a command name, half a character in a saved text, and descriptors
that a started editor could inherit.

    test_hardening.py PROGRAM CASE"""

import http.server
import json
import os
import signal
import sys
import threading
from pathlib import Path

from harness import Session, run_case, wait_for
from helpers import check

LABELS = ("main", "picker", "adder")


class CountingServer:
    """A loopback HTTP server that only counts what reaches it."""

    def __init__(self):
        self.requests = []
        seen = self.requests

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                seen.append(self.path)
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"ok")

            do_POST = do_GET

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join()


# Each way a page can reach out; each settles once the engine has decided on its load. The
# outcome of each is kept so that a failure says which one went out.
REACH_OUT = """
const base = 'http://127.0.0.1:%d/';
const settle = (promise) => promise.then(() => 'loaded', () => 'refused');
const element = (tag, attribute, url) => new Promise((resolve) => {
  const node = document.createElement(tag);
  if (tag === 'link') node.rel = 'stylesheet';
  node.onload = () => resolve('loaded');
  node.onerror = () => resolve('refused');
  node[attribute] = url;
  document.body.appendChild(node);
  setTimeout(() => resolve('no answer'), 3000);
});
const xhr = (url) => new Promise((resolve) => {
  const request = new XMLHttpRequest();
  request.onload = () => resolve('loaded');
  request.onerror = () => resolve('refused');
  request.open('GET', url);
  request.send();
});
const socket = (url) => new Promise((resolve) => {
  let ws;
  try { ws = new WebSocket(url); } catch (error) { resolve('refused'); return; }
  ws.onopen = () => resolve('loaded');
  ws.onerror = () => resolve('refused');
});
return {
  fetch: await settle(fetch(base + 'fetch')),
  noCors: await settle(fetch(base + 'no-cors', { mode: 'no-cors' })),
  post: await settle(fetch(base + 'post', { method: 'POST', body: 'x' })),
  xhr: await xhr(base + 'xhr'),
  image: await element('img', 'src', base + 'image.png'),
  script: await element('script', 'src', base + 'script.js'),
  style: await element('link', 'href', base + 'style.css'),
  frame: await element('iframe', 'src', base + 'frame.html'),
  socket: await socket('ws://127.0.0.1:%d/socket'),
  beacon: navigator.sendBeacon(base + 'beacon', 'x'),
  ownOrigin: await settle(fetch('nesk://localhost/renderer/index.html')),
};
"""


def pages_reach_nothing_outside(program):
    """A script in any page that tries every kind of load to a loopback server gets each refused,
    and the server sees no request; loads of the private origin still go through."""
    with CountingServer() as server, Session(program) as session:
        session.pages_ready()
        for label in LABELS:
            outcomes = session.eval(label, REACH_OUT % (server.port, server.port))
            reached = {name: outcome for name, outcome in outcomes.items()
                       if name not in ("beacon", "ownOrigin") and outcome == "loaded"}
            check(not reached, f"the {label} page loaded {reached}")
            check(outcomes["ownOrigin"] == "loaded",
                  f"the {label} page could not load its own origin: {outcomes}")
        # Every load has been decided on above; a beacon is sent in the background, so the last
        # look at the server is a page call later.
        session.eval("main", "return await window.nesk.invoke('read_settings', {});")
        check(server.requests == [], f"the loopback server saw {server.requests}")


def rejection_keeps_the_whole_text(program):
    """A command name with a NUL or a line feed comes back whole in the rejection text."""
    with Session(program) as session:
        session.pages_ready()
        for name in ("read_nesks\u0000", "read\u0000_nesks", "line\nfeed"):
            text = session.eval("main", """
                try { await window.nesk.invoke(%s, {}); } catch (error) { return error; }
                return 'answered';""" % json.dumps(name))
            check(text == f"Command {name} not found", f"{name!r} was rejected with {text!r}")


def half_a_character_is_saved(program):
    """A text cut inside an emoji (a lone surrogate) is saved with U+FFFD in its place instead
    of failing the whole save."""
    with Session(program) as session:
        session.pages_ready()
        session.eval("main", """
            const cut = 'cut ' + '\\u{1F600}'.slice(0, 1);
            await window.nesk.invoke('write_nesks', { data: { '2001-02-03': [
              { id: 'i1', text: cut, checked: false, children: [] }] } });""")
        day = session.day("2001-02-03")
        check(day and day[0]["text"] == "cut \ufffd", f"the day was stored as {day}")


def started_editor_inherits_no_descriptor(program):
    """The editor that open_in_editor starts has stdin, stdout and stderr and nothing else of the
    program: not its store, its display connection or its pipes."""
    with Session(program) as session:
        session.pages_ready()
        folder = Path(session.root)
        pid_file = folder / "editor.pid"
        editor = folder / "editor"
        # The shell hands its process over to sleep, which then holds exactly what it was given.
        editor.write_text(f"""#!/bin/sh
echo $$ > '{pid_file}.tmp'
mv '{pid_file}.tmp' '{pid_file}'
exec sleep 60
""")
        editor.chmod(0o700)
        edited = folder / "any.txt"
        edited.write_text("to edit\n")
        session.eval("main", "await window.nesk.invoke('open_in_editor', %s);"
                     % json.dumps({"editorCmd": str(editor), "file": str(edited)}))
        pid = int(wait_for("the editor's pid", lambda: pid_file.exists() and pid_file.read_text()))
        try:
            fds = Path(f"/proc/{pid}/fd")
            wait_for("the editor to become sleep",
                     lambda: Path(f"/proc/{pid}/comm").read_text().strip() == "sleep")
            held = {entry.name: os.readlink(entry) for entry in fds.iterdir()}
        finally:
            os.kill(pid, signal.SIGKILL)
        extra = {fd: target for fd, target in held.items() if fd not in ("0", "1", "2")}
        check(not extra, f"the editor inherited {extra}")


CASES = (pages_reach_nothing_outside, rejection_keeps_the_whole_text, half_a_character_is_saved,
         started_editor_inherits_no_descriptor)

if __name__ == "__main__":
    run_case(CASES, sys.argv)
