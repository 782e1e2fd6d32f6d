"""A display of its own for one end-to-end test: Xvfb, openbox, trayer and a session bus when
asked, and the real program with a data folder of its own. Every process started here is ended by its own pid.

With nesk-probe as the program (the program plus a channel into its pages, built for the tests
only), a session also runs scripts in the pages, waits for them to be ready and takes pictures of
them; see README.md. Nothing a test does through it reaches the store unless the script itself
makes a page call that writes.

Nothing here measures speed: waiting is polling for a state, bounded only so that a broken
program fails the test instead of hanging it."""

import contextlib
import datetime
import glob
import json
import os
import pwd
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]  # desktop/
SCREENSHOT_DIR = SOURCE_DIR.parent / "build" / "screenshots"
PROBE_PROGRAM = "nesk-probe"
IDENTIFIER = json.loads((SOURCE_DIR / "nesk.json").read_text())["identifier"]

# Generous: the program under test may start slowly on a loaded machine.
PATIENCE = 60.0
STOP_GRACE = 5.0


# The window of each label, and the events its page subscribes to in its start-up.
TITLES = {"main": "Nesk", "picker": "Quick Pick", "adder": "Quick Add"}
PAGE_EVENTS = {
    "main": ("focus-add-input", "refresh", "focus-notes"),
    "picker": ("picker-shown",),
    "adder": ("adder-shown",),
}

# A session bus with no service files: nothing is started on it but what a test starts.
SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

# In-page counters of the events a test watches, kept in the page's memory only.
WATCHED_EVENTS = "Symbol.for('nesk-e2e-watched-events')"


class Failure(AssertionError):
    pass


class Timeout(Failure):
    """A state waited for did not come."""


class PageError(Failure):
    """A script run in a page threw or rejected; the message is the page's error text."""


def today():
    """Today's day key, as the pages make it."""
    return datetime.date.today().isoformat()


def item(item_id, text, children=(), checked=False):
    """An item of a day's list, with all four keys."""
    return {"id": item_id, "text": text, "checked": checked, "children": list(children)}


def wait_for(what, probe, patience=PATIENCE):
    """Polls probe() until it gives something true and returns that; fails naming `what`."""
    deadline = time.monotonic() + patience
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout(f"gave up waiting for {what}")
        time.sleep(0.1)


def run_case(cases, argv):
    """The command line of a case script: PROGRAM CASE. Runs the case and ends the script with
    its outcome."""
    by_name = {case.__name__: case for case in cases}
    if len(argv) != 3 or argv[2] not in by_name:
        sys.exit(f"usage: {argv[0]} PROGRAM {{{'|'.join(by_name)}}}")
    try:
        by_name[argv[2]](argv[1])
    except Failure as failure:
        sys.exit(f"FAILED: {failure}")
    print("passed")


def stop_process(process):
    """Terminates the process, then kills it if it has not ended after a bounded wait."""
    if process.poll() is not None:
        return
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(STOP_GRACE)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class Session:
    """One test's display and program. Use as a context manager."""

    def __init__(self, program, tray=False, prepare=None, bus=False, watcher=False,
                 own_group=False):
        self.program = program
        # The program leads a process group of its own, as a desktop session starts it, so that
        # the whole group (the web engine's processes with it) can be signalled at once.
        self.own_group = own_group
        self.tray = tray
        self.bus = bus or watcher  # a private session bus, the program's only one
        self.watcher = watcher  # a StatusNotifierWatcher stand-in there before the program
        self.prepare = prepare  # called with the data folder before the program starts
        self.processes = []
        self.mounts = []
        self.nesk = None
        self.probing = Path(program).name == PROBE_PROGRAM

    # --- life cycle -------------------------------------------------------------------------

    def __enter__(self):
        self.root = Path(tempfile.mkdtemp(prefix="nesk-e2e-"))
        try:
            self.env = self._environment()
            if self.bus:
                self._start_session_bus()
            self._start_display()
            self._start_window_manager()
            if self.tray:
                self._start_tray_host()
            if self.watcher:
                self.watcher = self.start_watcher()
            self.data_dir.mkdir(parents=True)
            if self.prepare:
                self.prepare(self.data_dir)
            self._start_program()
        except BaseException:
            self._stop_all()
            raise
        return self

    def _start_program(self):
        self.nesk = self._program_process(self.probe_socket, "")

    def _program_process(self, probe_socket, suffix):
        """The program with this probe channel (nesk-probe only) and its output in the files
        stdout and stderr with this suffix."""
        channel = [str(probe_socket)] if self.probing else []
        probe_socket.unlink(missing_ok=True)
        return self._start(
            [self.program, *channel, "--display", ":9999", "--ignored"],
            stdout=open(self.root / f"stdout{suffix}", "ab"),
            stderr=open(self.root / f"stderr{suffix}", "ab"),
            **({"process_group": 0} if self.own_group else {}),
        )

    def signal_group(self, which):
        """Sends the signal to the program's whole process group at once, as a session manager
        or Ctrl+C in a terminal does (needs own_group)."""
        if not self.own_group:
            raise Failure("signal_group needs a session started with own_group=True")
        os.killpg(self.nesk.pid, which)

    def restart(self, between=None):
        """Ends the program, calls between(data_dir) while none runs, and starts the program
        again on the same display with the same data folder."""
        stop_process(self.nesk)
        self.processes.remove(self.nesk)
        if between:
            between(self.data_dir)
        self._start_program()

    def second_copy(self):
        """The same program started once more on this display and data folder, as a person might
        start it twice; a session of its own for the pages and keys of that copy (found by its
        pid), ended with this one."""
        return SecondCopy(self)

    def __exit__(self, kind, value, trace):
        if kind is not None:
            self._report_program_output()
        self._stop_all()
        return False

    def _report_program_output(self):
        """What the program wrote to its standard error, for the log of a failed case."""
        try:
            lines = self.stderr().splitlines()[-40:]
        except OSError:
            return
        if lines:
            print("--- the program's standard error (last lines) ---", file=sys.stderr)
            print("\n".join(lines), file=sys.stderr)

    def _environment(self):
        env = dict(os.environ)
        for name in ("data", "config", "cache", "runtime", "home"):
            (self.root / name).mkdir(mode=0o700)
        env.update(
            XDG_DATA_HOME=str(self.root / "data"),
            XDG_CONFIG_HOME=str(self.root / "config"),
            XDG_CACHE_HOME=str(self.root / "cache"),
            XDG_RUNTIME_DIR=str(self.root / "runtime"),
            HOME=str(self.root / "home"),
            NO_AT_BRIDGE="1",
        )
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def _start(self, argv, **streams):
        streams.setdefault("stdout", subprocess.DEVNULL)
        streams.setdefault("stderr", subprocess.DEVNULL)
        streams.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(argv, env=self.env, **streams)
        self.processes.append(process)
        return process

    def start_companion(self, argv, **streams):
        """Another client of the test's display, ended with the session (before the display,
        after the program when started before it, e.g. from `prepare`)."""
        return self._start(argv, **streams)

    def _start_session_bus(self):
        """A dbus-daemon of this session only, which starts no services of its own."""
        config = self.root / "session-bus.conf"
        config.write_text(SESSION_BUS_CONFIG.format(folder=self.root / "runtime"))
        daemon = self._start(["dbus-daemon", "--config-file", str(config), "--nofork",
                              "--print-address=1"], stdout=subprocess.PIPE)
        address = daemon.stdout.readline().decode().strip()
        daemon.stdout.close()
        if not address:
            raise Failure("dbus-daemon did not report its address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def command(self, *argv, env=None, patience=PATIENCE):
        """Runs a command with the session's environment (plus `env`) to its end; returns the
        completed process, its output as text."""
        return subprocess.run(list(argv), env={**self.env, **(env or {})}, capture_output=True,
                              text=True, timeout=patience, stdin=subprocess.DEVNULL)

    def _start_display(self):
        read_end, write_end = os.pipe()
        try:
            self._start(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp"],
                pass_fds=(write_end,),
            )
        finally:
            os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise Failure("Xvfb did not report a display")
        self.env["DISPLAY"] = ":" + number

    def _start_window_manager(self, attempts=3):
        """openbox, started again when it ends before it manages the display (seen once on a
        busy machine); what it printed goes into the failure."""
        log = self.root / "openbox.log"
        for attempt in range(attempts):
            manager = self._start(["openbox", "--sm-disable"], stderr=open(log, "ab"))

            def managing():
                return self._run_ok(["wmctrl", "-m"]) or manager.poll() is not None

            try:
                wait_for("the window manager", managing)
            except Timeout as timeout:
                raise Failure(f"{timeout}; openbox printed: {self._tail(log)}") from None
            if manager.poll() is None:
                return
            self.processes.remove(manager)
        raise Failure(f"openbox ended {attempts} times before managing the display; it printed: "
                      f"{self._tail(log)}")

    @staticmethod
    def _tail(log):
        return " | ".join(log.read_text(errors="replace").strip().splitlines()[-10:])

    def _start_tray_host(self):
        self._start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                     "--width", "64", "--heighttype", "pixel", "--height", "32"])
        wait_for("the tray host", lambda: self._tray_panel())

    def _stop_all(self):
        for process in reversed(self.processes):
            stop_process(process)
        self.processes.clear()
        for folder in reversed(self.mounts):
            subprocess.run(["umount", "--lazy", str(folder)], capture_output=True)
        self.mounts.clear()
        self._remove_scratch()

    def small_disk(self, folder, size="4m"):
        """Mounts a file system of this size (a tmpfs) on the folder, e.g. the data folder from
        `prepare`, so that a test can fill it; unmounted when the session ends."""
        folder.mkdir(parents=True, exist_ok=True)
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(folder)],
                       check=True, capture_output=True)
        self.mounts.append(folder)

    def _remove_scratch(self):
        # The web engine's helper processes outlive the program for a moment and may still
        # write their caches: retry until the folder stays empty.
        deadline = time.monotonic() + STOP_GRACE
        while True:
            try:
                shutil.rmtree(self.root)
                return
            except FileNotFoundError:
                return
            except OSError:
                if time.monotonic() > deadline:
                    shutil.rmtree(self.root, ignore_errors=True)
                    return
                time.sleep(0.1)

    # --- the program ------------------------------------------------------------------------

    @property
    def data_dir(self):
        return self.root / "data" / IDENTIFIER

    @property
    def database(self):
        return self.data_dir / "app.db"

    def running(self):
        return self.nesk.poll() is None

    def wait_for_exit(self, patience=PATIENCE):
        try:
            return self.nesk.wait(patience)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")

    def stderr(self):
        return (self.root / "stderr").read_text(errors="replace")

    def query(self, sql, *args):
        """Rows of a read-only query of app.db; none while it cannot be read yet."""
        if not self.database.exists():
            return []
        try:
            with sqlite3.connect(f"file:{self.database}?mode=ro", uri=True, timeout=5) as db:
                return db.execute(sql, args).fetchall()
        except sqlite3.OperationalError:
            return []

    def execute(self, sql, *args):
        """One statement against app.db from a second connection, as another program would
        (the program keeps the database in WAL mode, so it need not stop for it)."""
        with contextlib.closing(sqlite3.connect(self.database, timeout=5)) as db, db:
            db.execute(sql, args)

    def note(self, note_id):
        rows = self.query("SELECT content FROM notes WHERE id = ?", note_id)
        return rows[0][0] if rows else None

    def day(self, date):
        rows = self.query("SELECT items FROM nesks WHERE date = ?", date)
        return json.loads(rows[0][0]) if rows else None

    # --- the display ------------------------------------------------------------------------

    def _run(self, argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=30)

    def _run_ok(self, argv):
        return self._run(argv).returncode == 0

    def tool(self, *argv):
        result = self._run(list(argv))
        if result.returncode != 0:
            raise Failure(f"{' '.join(argv)} failed: {result.stderr.strip()}")
        return result.stdout

    def search(self, *criteria):
        """Ids of the windows that `xdotool search` finds. Its walk of the window tree ends on an
        X error, naming none, when any client's window goes during it (a program starting or
        ending makes and drops windows): then the walk is made again."""
        for _ in range(20):
            result = self._run(["xdotool", "search", *criteria])
            if "X Error" not in result.stderr:
                return result.stdout.split()
        raise Failure(f"xdotool search {' '.join(criteria)} kept failing: {result.stderr.strip()}")

    def windows(self, title, visible=False):
        """Ids of the program's windows with exactly this title (case matters), optionally
        only the mapped ones."""
        criteria = (["--onlyvisible"] if visible else [])
        criteria += ["--pid", str(self.nesk.pid), "--name", "^" + re.escape(title) + "$"]
        return [w for w in self.search(*criteria)
                if self._title(w) == title and self._is_top_level(w)]

    def dialogs(self, title):
        """The program's shown message windows (dialogs) with this title; a window that goes
        while it is looked at is left out."""
        found = []
        for window in self.windows(title, visible=True) if self.running() else []:
            with contextlib.suppress(Failure):
                if "_NET_WM_WINDOW_TYPE_DIALOG" in self.tool("xprop", "-id", window,
                                                              "_NET_WM_WINDOW_TYPE"):
                    found.append(window)
        return found

    def _title(self, window):
        return self._run(["xdotool", "getwindowname", window]).stdout.rstrip("\n")

    def _is_top_level(self, window):
        # The client leader and the tray icon's plug carry the application's name too; the
        # definition's windows are the large ones. One destroyed since the search is none.
        try:
            _, _, width, height = self.geometry(window)
        except Failure:
            return False
        return width >= 100 and height >= 100

    def properties(self, window, *names):
        return self.tool("xprop", "-id", window, *names)

    def geometry(self, window):
        out = self.tool("xdotool", "getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def active_window(self):
        result = self._run(["xdotool", "getactivewindow"])
        return result.stdout.strip() if result.returncode == 0 else None

    def active_title(self):
        result = self._run(["xdotool", "getactivewindow", "getwindowname"])
        return result.stdout.strip() if result.returncode == 0 else None

    def key(self, combo):
        self.tool("xdotool", "key", "--clearmodifiers", combo)

    def click(self, x, y, button):
        self.tool("xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button))

    def _tray_panel(self):
        for window in self.search("--class", "trayer"):
            x, y, width, height = self.geometry(window)
            if width == 64 and height == 32:
                return (x, y, width, height)
        return None

    def tray_icon_centre(self):
        """The centre of the program's icon inside the tray host, once it is embedded."""
        return wait_for("the tray icon in the tray host", self.embedded_tray_icon)

    def embedded_tray_icon(self):
        """The centre of the program's icon inside the tray host, or None while there is none."""
        panel = self._tray_panel()
        if not panel:
            return None  # the panel between two layouts, as trayer drops or takes an icon
        panel_x, panel_y, panel_w, panel_h = panel
        listed = self._run(["xwininfo", "-root", "-tree"])
        if listed.returncode != 0:
            return None  # a window went while the tree was walked: look again
        tree = listed.stdout
        for match in re.finditer(
            r'\("nesk" "Nesk"\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)', tree
        ):
            width, height, x, y = map(int, match.groups())
            inside = panel_x <= x < panel_x + panel_w and panel_y <= y < panel_y + panel_h
            if inside and width > 1 and height > 1:
                return (x + width // 2, y + height // 2)
        return None

    def new_popup(self, known):
        """A mapped window of the program that was not among `known`: the opened tray menu."""
        def popup():
            ids = self.search("--onlyvisible", "--pid", str(self.nesk.pid), "--class", "nesk")
            for window in (w for w in ids if w not in known):
                x, y, width, height = self.geometry(window)
                # GTK maps helper windows off screen; the menu is the one on it.
                if x >= 0 and y >= 0 and width > 1 and height > 1:
                    return window
            return None

        return wait_for("the tray menu", popup)

    def visible_program_windows(self):
        return self.search("--onlyvisible", "--pid", str(self.nesk.pid), "--class", "nesk")

    # --- the session bus -------------------------------------------------------------------

    def start_watcher(self):
        """Starts the stand-in of a panel's StatusNotifierWatcher (sni_watcher.py) on the
        session's bus and returns it once it owns its name."""
        watcher = Watcher(self)
        wait_for("the StatusNotifierWatcher stand-in", watcher.ready)
        return watcher

    def bus_connection(self):
        """A connection of the test's own to the session's bus."""
        from gi.repository import Gio

        if not hasattr(self, "_bus_connection"):
            flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                     | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
            self._bus_connection = Gio.DBusConnection.new_for_address_sync(
                self.env["DBUS_SESSION_BUS_ADDRESS"], flags, None, None)
        return self._bus_connection

    def bus_call(self, name, path, interface, method, signature=None, args=()):
        """Calls a method on the session's bus and returns its unpacked answer; a D-Bus error
        fails the test with its message."""
        from gi.repository import GLib

        parameters = GLib.Variant(signature, tuple(args)) if signature else None
        try:
            reply = self.bus_connection().call_sync(name, path, interface, method, parameters,
                                                    None, 0, int(PATIENCE * 1000), None)
        except GLib.Error as error:
            raise Failure(f"{interface}.{method} on {name} failed: {error.message}") from None
        return reply.unpack() if reply is not None else ()

    # --- the pages, through nesk-probe ------------------------------------------------------

    @property
    def probe_socket(self):
        return self.root / "runtime" / "probe.sock"

    def _probe(self, request, patience=PATIENCE):
        if not self.probing:
            raise Failure(f"this case runs {Path(self.program).name}, which has no probe channel;"
                          f" register it with {PROBE_PROGRAM}")
        wait_for("the probe channel", lambda: self.probe_socket.exists() or not self.running())
        if not self.running():
            raise Failure(f"the program ended: {self.stderr()}")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as channel:
            channel.settimeout(patience)
            try:
                channel.connect(str(self.probe_socket))
                channel.sendall(json.dumps(request).encode() + b"\n")
                with channel.makefile("rb") as answers:
                    line = answers.readline()
            except OSError as error:
                raise Failure(f"the probe channel failed: {error}") from error
        if not line:
            raise Failure(f"the probe channel closed without an answer: {self.stderr()}")
        answer = json.loads(line)
        if "error" in answer:
            raise PageError(answer["error"])
        return answer["value"]

    def eval(self, label, js, patience=PATIENCE):
        """Runs `js` as the body of an async function in the page of the window with this label
        (main, picker, adder) and returns the JSON value it returns or resolves to (None for
        undefined). A throw or rejection raises PageError with the page's error text."""
        return self._probe({"op": "evaluate", "label": label, "body": js}, patience)

    def subscriptions(self, label):
        """The events the page of this window is subscribed to, as the shell keeps them."""
        return self._probe({"op": "subscriptions", "label": label})

    def page_ready(self, label):
        """Whether the page has loaded and its start-up has subscribed to all its events."""
        try:
            loaded = self.eval(label, "return document.readyState === 'complete' && !!window.nesk;")
            return loaded and set(PAGE_EVENTS[label]) <= set(self.subscriptions(label))
        except PageError:
            return False  # e.g. between two documents

    def pages_ready(self, patience=PATIENCE):
        """Waits until all three pages have loaded and finished their start-up: a page subscribes
        to its events as the last of its start-up calls."""
        for label in PAGE_EVENTS:
            try:
                wait_for(f"the {label} page", lambda: self.page_ready(label), patience)
            except Timeout:
                raise Timeout(f"gave up waiting for the {label} page to load and subscribe to"
                              f" {', '.join(PAGE_EVENTS[label])} (it has"
                              f" {self._subscribed_text(label)}; {self._document_text(label)})"
                              ) from None

    def _subscribed_text(self, label):
        try:
            return ", ".join(self.subscriptions(label)) or "none"
        except Failure:
            return "no answer"

    def _document_text(self, label):
        """What the page says of its document, for a page that does not come ready."""
        try:
            return "document " + json.dumps(self.eval(label, """
                return { readyState: document.readyState, url: location.href,
                         api: typeof window.nesk };""", 10))
        except Failure as failure:
            return f"no document state: {failure}"

    def watch_events(self, label, events):
        """Adds a listener of its own for each event to the page of this window, counting what
        arrives in the page's memory; returns once the shell has the subscriptions."""
        self.eval(label, f"""
            const seen = window[{WATCHED_EVENTS}] || (window[{WATCHED_EVENTS}] = {{}});
            for (const name of {json.dumps(list(events))}) {{
              if (name in seen) continue;
              seen[name] = 0;
              await window.nesk.listen(name, () => {{ seen[name] += 1; }});
            }}""")

    def events_seen(self, label):
        """Counts of the watched events that have reached the page of this window so far."""
        return self.eval(label, f"return window[{WATCHED_EVENTS}] || {{}};")

    def screenshot(self, label_or_title, name):
        """Writes a PNG of what the page of this window (a label, or a window title) shows to
        build/screenshots/NAME.png in the source tree and returns its path. The window must be
        shown."""
        label = next((key for key, title in TITLES.items() if title == label_or_title),
                     label_or_title)
        SCREENSHOT_DIR.mkdir(parents=True, exist_ok=True)
        path = SCREENSHOT_DIR / f"{name}.png"
        self._probe({"op": "snapshot", "label": label, "file": str(path)})
        return path

    # --- typing and keys through the X server -----------------------------------------------

    def focus(self, title):
        """Gives the program's window with this title the keyboard focus and waits for it."""
        window = wait_for(f"a shown window titled {title}", lambda: self.windows(title, True))[0]
        self.tool("xdotool", "windowactivate", "--sync", window)
        # By id: a second copy of the program has windows of the same titles.
        wait_for(f"{title} to take the focus", lambda: self.active_window() == window)
        return window

    def type_text(self, title, text):
        """Types the text as key presses into the window with this title, once it has the
        focus."""
        self.focus(title)
        self.tool("xdotool", "type", "--clearmodifiers", "--delay", "20", "--", text)

    def press(self, title, *combos):
        """Presses each key combination (xdotool names: "Return", "ctrl+a", "space") in the
        window with this title, once it has the focus."""
        self.focus(title)
        for combo in combos:
            self.key(combo)


class Watcher:
    """The StatusNotifierWatcher stand-in of one session; its lines go to a file of the session."""

    def __init__(self, session):
        self.session = session
        self.output = session.root / f"watcher-{time.monotonic_ns()}.out"
        self.process = session.start_companion(
            ["/usr/bin/python3", str(Path(__file__).with_name("sni_watcher.py"))],
            stdout=open(self.output, "ab"), stderr=open(self.output, "ab"))

    def _lines(self):
        return self.output.read_text(errors="replace").splitlines()

    def ready(self):
        if self.process.poll() is not None:
            raise Failure(f"the watcher stand-in ended: {self.output.read_text()}")
        return "ready" in self._lines()

    def registered(self):
        """The bus names the items registered with, in order."""
        return [line.split()[1] for line in self._lines() if line.startswith("registered ")]

    def stop(self):
        stop_process(self.process)
        self.session.processes.remove(self.process)


class SecondCopy(Session):
    """Another copy of the session's program on the session's display and data folder. Its pages
    are reached through a probe channel of its own; its process ends with the first session."""

    def __init__(self, first):
        self.__dict__.update(first.__dict__)
        self.nesk = first._program_process(self.probe_socket, "-second")

    @property
    def probe_socket(self):
        return self.root / "runtime" / "probe-second.sock"

    def stderr(self):
        return (self.root / "stderr-second").read_text(errors="replace")


# A compositor of its own in place of Xvfb and openbox: sway refuses to run as root, so it runs as
# this user, in a folder of the session's that only it and root reach.
COMPOSITOR_USER = "nobody"
SWAY_CONFIG = "xwayland disable\noutput * resolution 1280x1024\n"
PORTAL_STANDIN = Path(__file__).with_name("portal_standin.py")


class WaylandSession(Session):
    """A session whose display is a headless sway, the program on GTK's Wayland backend, with a
    private session bus; `portal` puts the stand-in of the desktop portal's global shortcuts on
    it (portal_standin.py), whose bound sets `portal_binds()` reads; `sway_lines` are added to
    the compositor's configuration. X tools do not reach such a session: `focused_window()` asks
    the compositor."""

    def __init__(self, program, portal=False, sway_lines="", **options):
        super().__init__(program, bus=True, **options)
        self.portal = portal
        self.sway_config = SWAY_CONFIG + sway_lines

    def _start_display(self):
        user = pwd.getpwnam(COMPOSITOR_USER)
        os.chmod(self.root, 0o711)
        self.compositor_dir = self.root / "compositor"
        self.compositor_dir.mkdir(mode=0o700)
        config = self.compositor_dir / "config"
        config.write_text(self.sway_config)
        for path in (self.compositor_dir, config):
            os.chown(path, user.pw_uid, user.pw_gid)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(self.compositor_dir),
               "XDG_RUNTIME_DIR": str(self.compositor_dir), "WLR_BACKENDS": "headless",
               "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        process = subprocess.Popen(
            ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
             "sway", "-c", str(config)],
            env=env, stdin=subprocess.DEVNULL, stdout=open(self.root / "compositor.log", "ab"),
            stderr=subprocess.STDOUT)
        self.processes.append(process)
        sockets = wait_for("the compositor", lambda: self._compositor_sockets())
        self.env.pop("DISPLAY", None)
        self.env.update(WAYLAND_DISPLAY=sockets[0], XDG_SESSION_TYPE="wayland")
        self.sway_socket = sockets[1]

    def _compositor_sockets(self):
        displays = [p for p in glob.glob(str(self.compositor_dir / "wayland-*"))
                    if not p.endswith(".lock")]
        ipc = glob.glob(str(self.compositor_dir / "sway-ipc.*.sock"))
        return (displays[0], ipc[0]) if displays and ipc else None

    def _start_window_manager(self):
        if not self.portal:
            return
        out = self.root / "portal.out"
        self._start(["/usr/bin/python3", str(PORTAL_STANDIN)], stdout=open(out, "ab"),
                    stderr=open(self.root / "portal.err", "ab"))
        wait_for("the stand-in portal", lambda: "ready" in out.read_text())

    def portal_binds(self):
        """The sets bound with the stand-in portal so far, oldest first: each a dict with the
        session and the shortcuts as [id, preferred trigger, description]."""
        lines = (self.root / "portal.out").read_text().splitlines()
        return [json.loads(line) for line in lines if line.startswith("{")]

    def portal_activate(self, shortcut_id, token=None):
        """The portal's press and release of a bound shortcut, the press with this activation
        token when one is given."""
        method, args = ("ActivateWithToken", [shortcut_id, token]) if token else ("Activate",
                                                                                [shortcut_id])
        self.tool("gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                  "--object-path", "/org/freedesktop/portal/desktop",
                  "--method", f"org.nesk.tests.PortalControl.{method}", *args)

    def focused_window(self):
        """The title of the window that has the compositor's focus, or None."""
        tree = json.loads(self.tool("swaymsg", "-s", self.sway_socket, "-t", "get_tree"))

        def focused(node):
            if node.get("focused") and node.get("type") in ("con", "floating_con"):
                return node.get("name")
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                if (found := focused(child)) is not None:
                    return found
            return None

        return focused(tree)
