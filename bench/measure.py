#!/usr/bin/env python3
"""Runs Nesk and its references side by side under a private Xvfb and prints one table:
what, Nesk, reference, ratio (Nesk / reference). bench/run builds what this needs first.

  measure.py BUILD_DIR [--quick] [--only ROW,...] [--programs OTHER_BUILD_DIR]

--quick runs every row at a tiny size (fewer runs, presses and seconds, a small store), to
check that the machinery works; its numbers mean nothing.
"""

import argparse
import contextlib
import datetime
import json
import os
import queue
import shutil
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WEB_DIR = ROOT / "web"
STARTUP_CALLS = ("read_settings", "read_nesks", "read_notes")


def now_us():
    return time.monotonic_ns() // 1000


class Lines:
    """Collects the lines of a pipe in a thread, so that reading never blocks the program."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        self.seen = []
        threading.Thread(target=self._pump, args=(stream,), daemon=True).start()

    def _pump(self, stream):
        for raw in stream:
            self.queue.put(raw.decode(errors="replace").rstrip("\n"))
        self.queue.put(None)

    def wait_for(self, accept, timeout=30.0):
        """Waits for lines until accept(all lines seen so far) gives a value; returns it."""
        deadline = time.monotonic() + timeout
        while True:
            found = accept(self.seen)
            if found is not None:
                return found
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no such line; last lines: " + " | ".join(self.seen[-8:]))
            try:
                line = self.queue.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise RuntimeError("the program ended; last lines: " + " | ".join(self.seen[-8:]))
            self.seen.append(line)


class Session:
    """A private X display with a window manager, ended with the object."""

    def __init__(self):
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.display = ":" + self.xvfb.stdout.readline().decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        # The pointer rests in a corner, over no window: hovering a page starts its hover
        # styles and tooltips, which is no idling.
        subprocess.run(["xdotool", "mousemove", "0", "0"], env=self.env, check=True)

    def close(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            process.wait()


class Program:
    """One run of a program with a home of its own; ended with all it started."""

    def __init__(self, session, command, home, extra_env=None):
        env = dict(session.env, HOME=str(home), XDG_DATA_HOME=str(home / "data"),
                   XDG_CACHE_HOME=str(home / "cache"), XDG_CONFIG_HOME=str(home / "config"))
        env.update(extra_env or {})
        self.started = now_us()
        self.process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True)
        self.out = Lines(self.process.stdout)
        self.err = Lines(self.process.stderr)

    @property
    def pid(self):
        return self.process.pid

    def end(self):
        tree = process_tree(self.pid)
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for pid in tree[1:]:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass


def page_eval(socket_path, label, body, patience=30.0):
    """Runs `body` in a page of nesk-probe through its channel (an async function's body) and
    returns the JSON value it gives."""
    deadline = time.monotonic() + patience
    while not Path(socket_path).exists():
        if time.monotonic() > deadline:
            raise TimeoutError("nesk-probe opened no channel")
        time.sleep(0.05)
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as channel:
        channel.settimeout(patience)
        channel.connect(str(socket_path))
        channel.sendall(json.dumps({"op": "evaluate", "label": label, "body": body}).encode()
                        + b"\n")
        with channel.makefile("rb") as answers:
            answer = json.loads(answers.readline())
    if "error" in answer:
        raise RuntimeError(f"{label}: {answer['error']}")
    return answer["value"]


def process_tree(root):
    """The process and all its descendants, the root first."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop(0)
        tree.append(pid)
        todo.extend(sorted(children.get(pid, [])))
    return tree


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def command_name(pid):
    try:
        return Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "?"


# --- what the programs print ---------------------------------------------------------------

def timing_lines(lines):
    """The shell's timing lines as (microseconds, what, label, detail)."""
    for line in lines:
        parts = line.split(" ", 4)
        if len(parts) >= 4 and parts[0] == "nesk-timing":
            yield int(parts[1]), parts[2], parts[3], parts[4] if len(parts) > 4 else ""


def drawn_after_answer(pressed, label, command):
    """An accept function for Lines.wait_for: the first frame the window `label` drew after its
    page's call `command` was answered, both after `pressed`."""
    def drawn(lines):
        answered = None
        for at, what, window, detail in timing_lines(lines):
            if at <= pressed or window != label:
                continue
            if what == "answered" and detail == command:
                answered = at
            elif what == "drew" and answered is not None:
                return at
        return None
    return drawn


def nesk_ready(lines):
    """When all three pages had loaded and the main page had drawn its day, or None yet.

    The main page draws its day once its three start-up reads are answered; the first frame the
    web view draws after the last of them and after its load shows that day."""
    loaded, answered, drawn = {}, {}, []
    for at, what, label, detail in timing_lines(lines):
        if what == "loaded":
            loaded.setdefault(label, at)
        elif what == "answered" and label == "main" and detail in STARTUP_CALLS:
            answered.setdefault(detail, at)
        elif what == "drew" and label == "main":
            drawn.append(at)
    if len(loaded) < 3 or len(answered) < len(STARTUP_CALLS):
        return None
    main_ready = max([loaded["main"], *answered.values()])
    after = [at for at in drawn if at > main_ready]
    if not after:
        return None
    return max(after[0], *loaded.values())


def bare_ready(lines):
    for line in lines:
        if line.startswith("ready "):
            return int(line.split()[1])
    return None


# Page scripts of the scale rows (bodies of async functions, run through nesk-probe).
CHANNEL_ROUND_TRIP = """
  const channel = window.webkit.messageHandlers.nesk;
  const read = [], reference = [];
  let bytes = 0;
  for (let run = 0; run < %d; run++) {
    let start = performance.now();
    const days = await window.nesk.invoke('read_nesks', {});
    read.push(performance.now() - start);
    const text = JSON.stringify(days);
    bytes = text.length;
    start = performance.now();
    // The same bytes across the same channel as one string (refused at once: not a call) and
    // read in the page.
    await channel.postMessage('-' + text).catch(() => null);
    JSON.parse(text);
    reference.push(performance.now() - start);
  }
  return { read, reference, bytes };
"""

# As after another window's change of today: the day is written anew with one item's text
# changed, then the page reads and draws.
MAIN_REFRESH = """
  const times = [];
  for (let run = 0; run < %d; run++) {
    const today = todayStr();
    const day = JSON.parse(JSON.stringify(state.nesks[today] || []));
    if (day.length > 0) day[0].text = `changed elsewhere ${run}`;
    await window.nesk.invoke('write_nesks', { data: { [today]: day } });
    const start = performance.now();
    await loadNesks();
    renderDay();
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    times.push(performance.now() - start);
  }
  return times;
"""

# One add after another through the add input: Enter until the new row is drawn (it is the last
# top-level row), and until the page's save of it is answered.
ADD_ON_DAY = """
  const input = document.getElementById('add-input');
  const list = document.getElementById('nesk-list');
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const drawn = [], stored = [];
  for (let run = 0; run < %d; run++) {
    const text = `bench add ${run} ${Math.random()}`;
    input.focus();
    input.value = text;
    const start = performance.now();
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    for (;;) {
      // The last top-level row (in the last chunk of rows where the page draws in chunks).
      const tail = list.lastElementChild;
      const last = tail && tail.classList.contains('day-chunk') ? tail.lastElementChild : tail;
      const row = last && last.firstElementChild;
      if (row && row.children[1] && row.children[1].textContent === text) break;
      await new Promise((r) => setTimeout(r, 0));
    }
    await frame();
    drawn.push(performance.now() - start);
    await dayMapTurn;
    stored.push(performance.now() - start);
    await frame();
  }
  return { drawn, stored };
"""

# The day shown again after another: until its first rows are drawn, and until all are.
OPEN_DAY = """
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const first = [], all = [];
  for (let run = 0; run < %d; run++) {
    changeDay(offsetDate(todayStr(), -1));
    await frame();
    const start = performance.now();
    changeDay(todayStr());
    await frame();
    first.push(performance.now() - start);
    // A long day draws its far rows as they are scrolled to: the list is scrolled to its end
    // until every row is drawn.
    const list = document.getElementById('nesk-list');
    while (typeof drawn === 'object' && drawn && drawn.job) {
      list.scrollTop = list.scrollHeight;
      await frame();
    }
    await frame();
    all.push(performance.now() - start);
    list.scrollTop = 0;
  }
  return { first, all };
"""

# Answers once the main page has drawn every row of its day, scrolled to its end until then (the
# program before the slices drew them all in one go).
ALL_ROWS_DRAWN = """
  const list = document.getElementById('nesk-list');
  while (typeof drawn === 'object' && drawn && drawn.job) {
    list.scrollTop = list.scrollHeight;
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  }
  return document.querySelectorAll('#nesk-list .nesk-item-wrapper').length;
"""

TIMED_READ_SETTINGS = """
  const start = performance.now();
  await window.nesk.invoke('read_settings', {});
  return performance.now() - start;
"""

# --- the rows ------------------------------------------------------------------------------

class Bench:
    def __init__(self, build, quick, programs=None):
        self.build = Path(build)
        # Where nesk and nesk-probe come from: another build measures an earlier state of the
        # program with this build's tools and stores.
        self.programs = Path(programs) if programs else self.build
        self.quick = quick
        self.work = Path(tempfile.mkdtemp(prefix="nesk-bench-"))
        self.session = Session()
        self.rows = []
        self.notes = []

    def close(self):
        self.session.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def home(self, name, days=1, notes=5):
        """A fresh home whose store holds `days` days ending today and `notes` notes."""
        home = self.work / name
        shutil.rmtree(home, ignore_errors=True)
        (home / "data").mkdir(parents=True)
        subprocess.run([str(self.build / "bench/nesk-bench-fill"), "--data-dir",
                        str(home / "data/com.nesk.desktop"), "--days", str(days),
                        "--notes", str(notes)], check=True)
        return home

    def start_nesk(self, home, extra_env=None, probe_socket=None):
        env = {"NESK_TIMING": "1"}
        env.update(extra_env or {})
        command = ([str(self.programs / "desktop/nesk-probe"), str(probe_socket)] if probe_socket
                   else [str(self.programs / "desktop/nesk")])
        program = Program(self.session, command, home, env)
        program.ready = program.err.wait_for(nesk_ready, timeout=240)
        return program

    def start_bare(self, home):
        program = Program(self.session, [str(self.build / "bench/nesk-bare-view"), str(WEB_DIR)],
                          home)
        program.ready = program.out.wait_for(bare_ready, timeout=60)
        return program

    def row(self, what, nesk, reference, unit, lower_is_better=True):
        ratio = nesk / reference if reference else float("nan")
        self.rows.append((what, nesk, reference, unit, ratio))
        print(f"  {what}: {nesk:.2f} {unit} against {reference:.2f} {unit} ({ratio:.2f}x)",
              file=sys.stderr, flush=True)

    def scale_home(self, name, days, items):
        """A fresh home whose store holds `days` days ending today of `items` items each, every
        fifth item a parent of the four after it, written as the saver writes them."""
        home = self.home(name, days=1, notes=5)
        today = datetime.date.today()
        rows = []
        for back in range(days):
            key = (today - datetime.timedelta(days=back)).isoformat()
            day = []
            for index in range(items):
                item = {"checked": back > 0 and index % 3 == 0, "children": [],
                        "id": f"{back}-{index}", "text": f"item {index} of {key}, a few words"}
                if index % 5 == 0:
                    day.append(item)
                else:
                    day[-1]["children"].append(item)
            rows.append((key, json.dumps(day, separators=(",", ":"), sort_keys=True,
                                         ensure_ascii=False)))
        database = home / "data/com.nesk.desktop/app.db"
        with contextlib.closing(sqlite3.connect(database)) as db, db:
            db.executemany("INSERT OR REPLACE INTO nesks (date, items) VALUES (?, ?)", rows)
        return home

    def probe_program(self, name, days, items):
        socket_path = self.work / f"{name}.sock"
        nesk = self.start_nesk(self.scale_home(name, days, items), probe_socket=socket_path)
        return nesk, socket_path

    def main_window(self):
        main = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Nesk$"],
                              env=self.session.env, capture_output=True, text=True,
                              check=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowactivate", "--sync", main], env=self.session.env,
                       check=True)

    # 1. Memory
    def memory(self):
        # Both run at once and are read at one moment: PSS splits shared pages among every
        # process mapping them, so other programs on the machine move both sums alike.
        settle = 2 if self.quick else 10
        runs = 1 if self.quick else 3
        sums = {"nesk": [], "bare": []}
        for run in range(runs):
            programs = {"nesk": self.start_nesk(self.home("memory-nesk")),
                        "bare": self.start_bare(self.home("memory-bare"))}
            time.sleep(settle)
            for name, program in programs.items():
                parts = {pid: pss_kib(pid) for pid in process_tree(program.pid)}
                sums[name].append(sum(parts.values()))
                if run == 0:
                    self.notes.append(f"memory, {name}: " + ", ".join(
                        f"{command_name(pid)} {kib / 1024:.0f} MB" for pid, kib in parts.items()
                        if kib))
            for program in programs.values():
                program.end()
        self.row(f"memory, total PSS of the process tree, idle (median of {runs})",
                 statistics.median(sums["nesk"]) / 1024, statistics.median(sums["bare"]) / 1024,
                 "MB")

    # 2. Start-up
    def startup(self):
        runs = 2 if self.quick else 7
        times = {"nesk": [], "bare": []}
        for _ in range(runs):
            for name, start in (("nesk", self.start_nesk), ("bare", self.start_bare)):
                program = start(self.home(f"startup-{name}"))
                times[name].append((program.ready - program.started) / 1000)
                program.end()
        self.row(f"start-up to pages loaded and day drawn (median of {runs})",
                 statistics.median(times["nesk"]), statistics.median(times["bare"]), "ms")

    # 3. Hotkey to window
    def hotkey(self):
        presses = 5 if self.quick else 100
        probe_path = str(self.build / "bench/nesk-hotkey-probe")

        def press_cycle(title, after_map=None, hide=None):
            probe = subprocess.Popen([probe_path, "drive", title], env=self.session.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

            def ask(command):
                probe.stdin.write(command + "\n")
                probe.stdin.flush()
                answer = probe.stdout.readline().split()
                if not answer or answer[0] == "error":
                    raise RuntimeError(f"{title}: {command}: {' '.join(answer)}")
                return answer

            results = []
            try:
                for _ in range(presses):
                    _, pressed, mapped = ask("press")
                    pressed, mapped = int(pressed), int(mapped)
                    drawn = after_map(pressed) if after_map else mapped
                    results.append(((mapped - pressed) / 1000, (drawn - pressed) / 1000))
                    if hide:
                        hide()
                        ask("wait-unmap")
                    else:
                        ask("escape")
                    time.sleep(0.1)
            finally:
                probe.stdin.close()
                probe.wait()
            return results

        nesk = self.start_nesk(self.home("hotkey"))
        time.sleep(1)

        def list_drawn(pressed):
            return nesk.err.wait_for(
                drawn_after_answer(pressed, "picker", "get_nesks_for_picker"), timeout=10)

        def focus_main():
            # The picker hides itself when it loses the focus. (Escape is no way to hide it
            # here: after it hid itself that way, its next showing takes no keys.)
            main = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Nesk$"], env=self.session.env,
                                  capture_output=True, text=True, check=True).stdout.split()[0]
            subprocess.run(["xdotool", "windowactivate", main], env=self.session.env, check=True)

        try:
            nesk_times = press_cycle("Quick Pick", list_drawn, focus_main)
        finally:
            nesk.end()
        reference = subprocess.Popen([probe_path, "reference"], env=self.session.env,
                                     stdout=subprocess.PIPE, text=True)
        try:
            reference.stdout.readline()
            reference_times = press_cycle("Reference Pick")
        finally:
            reference.terminate()
            reference.wait()

        def percentile(values, fraction):
            ordered = sorted(values)
            return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]

        reference_map = [mapped for mapped, _ in reference_times]
        for fraction, name in ((0.5, "p50"), (0.95, "p95")):
            self.row(f"hotkey to Quick Pick mapped, {name} of {presses}",
                     percentile([mapped for mapped, _ in nesk_times], fraction),
                     percentile(reference_map, fraction), "ms")
            self.row(f"hotkey to Quick Pick list drawn, {name} of {presses}",
                     percentile([drawn for _, drawn in nesk_times], fraction),
                     percentile(reference_map, fraction), "ms")

    # 4. Commands at scale
    def commands(self):
        days, notes = (30, 10) if self.quick else (3650, 500)
        command = [str(self.build / "bench/nesk_bench"), f"--days={days}", f"--notes={notes}",
                   "--benchmark_format=json", "--benchmark_filter=/(nesk|sql)$"]
        if self.quick:
            command.append("--benchmark_min_time=0.001")
        else:
            command += ["--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"]
        report = json.loads(subprocess.run(command, check=True, capture_output=True,
                                           text=True).stdout)
        times = {}
        for entry in report["benchmarks"]:
            if entry.get("aggregate_name", "median") != "median":
                continue
            name, side = entry["run_name"].rsplit("/", 1)
            times.setdefault(name, {})[side] = entry["real_time"]
        for name, sides in times.items():
            if "nesk" in sides and "sql" in sides:
                self.row(f"{name}, {days} days x 20 items, {notes} notes (us)",
                         sides["nesk"], sides["sql"], "us")

    # 4b. A check mark in the main page, key press to row stored
    def checkmark(self):
        checks = 3 if self.quick else 15
        sizes = (1, 60) if self.quick else (1, 3650)
        medians = {days: self.check_presses(self.home(f"check-{days}", days=days),
                                            f"check-{days}", checks)
                   for days in sizes}
        small, large = sizes
        self.row(f"main-page check mark, key press to row stored, {large} days against {small}"
                 f" (median of {checks})", medians[large], medians[small], "ms")

    def check_presses(self, home, name, checks):
        """Median ms from a Space press on a row of the main page to its day answered stored."""
        probe_path = str(self.build / "bench/nesk-hotkey-probe")
        socket_path = self.work / f"probe-{name}.sock"
        nesk = self.start_nesk(home, probe_socket=socket_path)
        probe = subprocess.Popen([probe_path, "drive", "Nesk"], env=self.session.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        times = []
        try:
            self.main_window()
            for check in range(checks):
                # Rows in turn, so that each press checks an item that is open.
                focused = page_eval(
                    socket_path, "main",
                    "const rows = [...document.querySelectorAll('.nesk-item-wrapper > div')]"
                    ".filter((row) => row.tabIndex === 0 && row.offsetParent !== null);"
                    f"const row = rows[{check} % rows.length]; row.focus();"
                    "return document.activeElement === row;")
                if not focused:
                    raise RuntimeError("no row of the day view takes the focus")
                probe.stdin.write("key space\n")
                probe.stdin.flush()
                pressed = int(probe.stdout.readline().split()[1])

                def stored(lines):
                    for at, what, label, detail in timing_lines(lines):
                        if (at > pressed and what == "answered" and label == "main"
                                and detail == "write_nesks"):
                            return at
                    return None
                times.append((nesk.err.wait_for(stored, timeout=30) - pressed) / 1000)
                time.sleep(0.2)
        finally:
            probe.stdin.close()
            probe.wait()
            nesk.end()
        return statistics.median(times)

    # 6. Scale: the page channel, a refresh, start-up, the quick-add hotkey, a toggle on a long
    # day and another window's call during a long read
    def channel(self):
        runs = 2 if self.quick else 9
        days = 60 if self.quick else 3650
        nesk, socket_path = self.probe_program("channel", days, 20)
        try:
            result = page_eval(socket_path, "main", CHANNEL_ROUND_TRIP % runs, patience=600)
        finally:
            nesk.end()
        self.row(f"page-side read_nesks, {days} days x 20 items ({result['bytes'] / 1e6:.1f} MB),"
                 f" against its text through the channel and JSON.parse (median of {runs})",
                 statistics.median(result["read"]), statistics.median(result["reference"]), "ms")

    def refresh(self):
        runs = 2 if self.quick else 7
        sizes = (1, 60) if self.quick else (1, 3650)
        refresh, startup = {}, {}
        for days in sizes:
            starts = []
            for run in range(runs if not self.quick else 1):
                nesk, socket_path = self.probe_program(f"refresh-{days}", days, 20)
                try:
                    starts.append((nesk.ready - nesk.started) / 1000)
                    if run == 0:
                        times = page_eval(socket_path, "main", MAIN_REFRESH % runs, patience=600)
                        refresh[days] = statistics.median(times)
                finally:
                    nesk.end()
            startup[days] = statistics.median(starts)
        small, large = sizes
        self.row(f"main-page refresh (read_nesks and the day drawn), {large} days against {small}"
                 f" (median of {runs})", refresh[large], refresh[small], "ms")
        self.row(f"start-up to today's list drawn, {large} days against {small}"
                 f" (median of {runs})", startup[large], startup[small], "ms")

    def adder_hotkey(self):
        presses = 3 if self.quick else 15
        sizes = (1, 60) if self.quick else (1, 3650)
        probe_path = str(self.build / "bench/nesk-hotkey-probe")
        medians = {}
        for days in sizes:
            nesk, _ = self.probe_program(f"adder-{days}", days, 20)
            probe = subprocess.Popen([probe_path, "drive", "Quick Add"], env=self.session.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            times = []
            try:
                time.sleep(1)
                for _ in range(presses):
                    probe.stdin.write("press a\n")
                    probe.stdin.flush()
                    answer = probe.stdout.readline().split()
                    if not answer or answer[0] != "mapped":
                        raise RuntimeError(f"Quick Add: {' '.join(answer)}")
                    pressed = int(answer[1])

                    drawn = drawn_after_answer(pressed, "adder", "read_nesks")
                    times.append((nesk.err.wait_for(drawn, timeout=60) - pressed) / 1000)
                    self.main_window()
                    probe.stdin.write("wait-unmap\n")
                    probe.stdin.flush()
                    probe.stdout.readline()
                    time.sleep(0.2)
            finally:
                probe.stdin.close()
                probe.wait()
                nesk.end()
            medians[days] = statistics.median(times)
        small, large = sizes
        self.row(f"quick-add hotkey to its list drawn, {large} days against {small}"
                 f" (median of {presses})", medians[large], medians[small], "ms")

    def toggle(self):
        checks = 3 if self.quick else 15
        sizes = (20, 100) if self.quick else (20, 500)
        medians = {items: self.check_presses(self.scale_home(f"toggle-{items}", 1, items),
                                             f"toggle-{items}", checks)
                   for items in sizes}
        small, large = sizes
        self.row(f"main-page toggle, key press to row stored, a {large}-item day against"
                 f" {small} (median of {checks})", medians[large], medians[small], "ms")

    def add_on_day(self):
        runs = 2 if self.quick else 7
        sizes = (20, 200) if self.quick else (20, 2000, 10000)
        drawn, stored, opened, first = {}, {}, {}, {}
        for items in sizes:
            nesk, socket_path = self.probe_program(f"add-{items}", 1, items)
            try:
                times = page_eval(socket_path, "main", OPEN_DAY % runs, patience=900)
                opened[items] = statistics.median(times["all"])
                first[items] = statistics.median(times["first"])
                times = page_eval(socket_path, "main", ADD_ON_DAY % runs, patience=900)
                drawn[items] = statistics.median(times["drawn"])
                stored[items] = statistics.median(times["stored"])
            finally:
                nesk.end()
        small = sizes[0]
        for items in sizes[1:]:
            self.row(f"main-page add, Enter to the new row drawn, a {items}-item day against"
                     f" {small} (median of {runs})", drawn[items], drawn[small], "ms")
            self.row(f"main-page add, Enter to its save answered, a {items}-item day against"
                     f" {small} (median of {runs})", stored[items], stored[small], "ms")
            self.row(f"a {items}-item day opened, to its first rows drawn, against {small}"
                     f" (median of {runs})", first[items], first[small], "ms")
            self.row(f"a {items}-item day opened and scrolled to its end, to all its rows drawn,"
                     f" against {small}"
                     f" (median of {runs})", opened[items], opened[small], "ms")

    def long_day(self):
        """Start-up with a day of 100,000 items, and the quick-pick hotkey pressed while the main
        page draws it, against the same press once it is drawn."""
        items = 1000 if self.quick else 100_000
        limit = 60 if self.quick else float(os.environ.get("NESK_BENCH_LONG_DAY_LIMIT", "600"))
        probe_path = str(self.build / "bench/nesk-hotkey-probe")
        socket_path = self.work / "long-day.sock"
        home = self.scale_home("long-day", 1, items)
        program = Program(self.session, [str(self.programs / "desktop/nesk-probe"),
                                         str(socket_path)], home, {"NESK_TIMING": "1"})
        probe = None
        # What did not come within the limit stays NaN, and a note says so (the program before
        # the slices drew such a day for many minutes, holding every window meanwhile).
        ready = all_drawn = float("nan")
        during = idle = (float("nan"), float("nan"))
        try:
            ready = program.err.wait_for(nesk_ready, timeout=limit)
            probe = subprocess.Popen([probe_path, "drive", "Quick Pick"], env=self.session.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

            def press_until_drawn(patience):
                probe.stdin.write("press\n")
                probe.stdin.flush()
                answer = probe.stdout.readline().split()
                if not answer or answer[0] != "mapped":
                    raise RuntimeError(f"Quick Pick: {' '.join(answer)}")
                pressed, mapped = int(answer[1]), int(answer[2])
                drawn = program.err.wait_for(
                    drawn_after_answer(pressed, "picker", "get_nesks_for_picker"),
                    timeout=patience)
                return (mapped - pressed) / 1000, (drawn - pressed) / 1000

            during = press_until_drawn(limit)
            busy = page_eval(socket_path, "main", "return typeof drawn === 'object' && drawn"
                             " && drawn.job !== null;", patience=limit)
            page_eval(socket_path, "main", ALL_ROWS_DRAWN, patience=limit)
            all_drawn = now_us()
            subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Nesk$",
                            "windowactivate"], env=self.session.env, check=False)
            probe.stdin.write("wait-unmap\n")
            probe.stdin.flush()
            probe.stdout.readline()
            time.sleep(0.5)
            idle = press_until_drawn(30)
            web = [pid for pid in process_tree(program.pid)
                   if command_name(pid).startswith("WebKitWebProces")]
            self.notes.append(f"long day: the main page was still drawing when the picker's list"
                              f" was drawn: {busy}; web processes "
                              + ", ".join(f"{pss_kib(pid) / 1024:.0f} MB" for pid in web))
        except (TimeoutError, RuntimeError) as error:
            self.notes.append(f"long day: stopped after {limit:.0f} s: {str(error)[:200]}")
        finally:
            if probe:
                probe.stdin.close()
                probe.wait()
            program.end()
        since_start = lambda at: (at - program.started) / 1000
        self.row(f"start-up with a {items}-item day, to its first rows drawn", since_start(ready),
                 float("nan"), "ms")
        self.row(f"start-up with a {items}-item day, scrolled to its end, to all its rows drawn",
                 since_start(all_drawn), float("nan"), "ms")
        self.row(f"quick-pick hotkey to its list drawn while the main page draws {items} items,"
                 f" against once they are drawn", during[1], idle[1], "ms")
        self.row(f"quick-pick hotkey to its window mapped while the main page draws {items}"
                 f" items, against once they are drawn", during[0], idle[0], "ms")

    def concurrent(self):
        runs = 2 if self.quick else 7
        days, items = (60, 50) if self.quick else (3650, 50)
        nesk, socket_path = self.probe_program("concurrent", days, items)
        idle, busy = [], []
        try:
            for _ in range(runs):
                idle.append(page_eval(socket_path, "picker", TIMED_READ_SETTINGS))
            for _ in range(runs):
                page_eval(socket_path, "main", "window.benchRead = window.nesk.invoke("
                          "'read_nesks', {}).then(() => true);")
                busy.append(page_eval(socket_path, "picker", TIMED_READ_SETTINGS, patience=600))
                page_eval(socket_path, "main", "return await window.benchRead;", patience=600)
        finally:
            nesk.end()
        self.row(f"the picker's read_settings while the main page reads {days} days x {items}"
                 f" items, against the same on an idle program (median of {runs})",
                 statistics.median(busy), statistics.median(idle), "ms")

    # 4c. The main page's path completion and its notes, large against small
    def page_work(self, name, setup, measure, sizes, runs, what):
        """One row: the median over `runs` of `measure` (a page script that returns
        milliseconds) in the main page, after `setup(size)` has prepared the page, the larger
        size against the smaller; `what(large, small)` names the row."""
        socket_path = self.work / f"probe-{name}.sock"
        nesk = self.start_nesk(self.home(name), probe_socket=socket_path)
        medians = {}
        try:
            for size in sizes:
                page_eval(socket_path, "main", setup(size), patience=300)
                medians[size] = statistics.median(
                    page_eval(socket_path, "main", measure, patience=300) for _ in range(runs))
        finally:
            nesk.end()
        small, large = sizes
        self.row(f"{what(large, small)} (median of {runs})", medians[large], medians[small], "ms")

    def completion(self):
        sizes = (100, 1000) if self.quick else (1000, 20000)
        folders = {}
        for size in sizes:
            folder = self.work / f"folder-{size}"
            folder.mkdir()
            for i in range(size):
                (folder / f"entry-{i:05}.txt").touch()
            folders[size] = folder
        setup = lambda size: f"settings.basePath = {json.dumps(str(folders[size]))};"
        # "@" typed into the add input until its list is drawn, list_dir included.
        measure = """
            const input = document.getElementById('add-input');
            input.focus();
            input.value = '@';
            input.setSelectionRange(1, 1);
            const start = performance.now();
            await pathAutocomplete.update();
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            const took = performance.now() - start;
            pathAutocomplete.hide();
            return took;"""
        self.page_work("completion", setup, measure, sizes, 2 if self.quick else 7,
                       lambda large, small: f'path completion, "@" to list drawn, {large} entries'
                                            f" against {small}")

    def long_note(self):
        sizes = (15_000, 150_000) if self.quick else (15_000, 1_500_000)
        line = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor\n"
        # The note lives in the page's memory only: opening it stores nothing.
        setup = lambda size: f"""
            const content = {json.dumps(line)}.repeat({size // len(line)});
            notes = notes.filter((note) => note.id !== 'bench-long');
            notes.unshift({{ id: 'bench-long', name: 'long', content, updated: '' }});
            showTab('notes');"""
        # A click on the note in the list until the editor is drawn.
        measure = """
            selectNote(null);
            showNoteEditor(null);
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            const start = performance.now();
            document.querySelector('#notes-list button').click();
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            return performance.now() - start;"""
        self.page_work("long-note", setup, measure, sizes, 2 if self.quick else 3,
                       lambda large, small: f"note opened, click to editor drawn,"
                                            f" {large // 1000} kB against {small // 1000} kB")

    def note_key(self):
        """What one key typed into a long note costs for its report to the native side (which
        keeps the text for any end of the program): the page's own work and the program's, for
        the span a key changes and for the whole text (a note's first report after each save)."""
        sizes = (15_000, 150_000) if self.quick else (15_000, 1_000_000)
        runs = 5 if self.quick else 41
        socket_path = self.work / "probe-note-key.sock"
        nesk = self.start_nesk(self.home("note-key"), probe_socket=socket_path)
        results = {}
        try:
            for size in sizes:
                # One key after another in the middle of the text, each reported as the page
                # reports an input; then the whole text as often. The engine's clock is coarse,
                # so each is timed as a run of them.
                times = page_eval(socket_path, "main", f"""
                    const base = 'lorem ipsum '.repeat({size // 12});
                    const note = {{ id: 'bench-key-' + {size}, name: 'long', updated: '', content: base }};
                    notes.unshift(note);
                    const middle = base.length >> 1;
                    const contents = [];
                    for (let run = 1; run <= {runs}; run += 1)
                      contents.push(base.slice(0, middle) + 'k'.repeat(run) + base.slice(middle));
                    reportNote(note);
                    let start = performance.now();
                    for (const content of contents) {{
                      note.content = content;
                      reportNote(note);
                    }}
                    const key = (performance.now() - start) / {runs};
                    start = performance.now();
                    for (let run = 0; run < {runs}; run += 1) {{
                      reportedNoteBases.delete(note.id);
                      reportNote(note);
                    }}
                    const whole = (performance.now() - start) / {runs};
                    reportNoteStored(note.id);
                    notes.shift();
                    return {{ key, whole }};""", patience=300)

                def all_kept(lines):
                    kept = [int(detail) / 1000 for _, what, label, detail in timing_lines(lines)
                            if what == "kept" and label == "main"]
                    return kept if len(kept) >= (2 * runs + 2) * (len(results) + 1) else None
                kept = nesk.err.wait_for(all_kept, timeout=120)
                # The reports of this size: the first whole one, the keys, the wholes, the end.
                mine = kept[-(2 * runs + 2):]
                results[size] = {
                    "page key": times["key"],
                    "page whole": times["whole"],
                    "program key": statistics.median(mine[1:runs + 1]),
                    "program whole": statistics.median(mine[runs + 1:2 * runs + 1]),
                }
        finally:
            nesk.end()
        small, large = sizes
        for part, label in (("page key", "the page's work"), ("program key", "the program's")):
            self.row(f"a key typed into a note, its report: {label}, {large // 1000} kB against"
                     f" {small // 1000} kB ({'mean' if part == 'page key' else 'median'} of"
                     f" {runs})", results[large][part],
                     results[small][part], "ms")
        self.notes.append(
            f"note key, the whole text's report (after each save): page {results[large]['page whole']:.2f}"
            f" ms, program {results[large]['program whole']:.2f} ms at {large // 1000} kB;"
            f" page {results[small]['page whole']:.2f} ms, program"
            f" {results[small]['program whole']:.2f} ms at {small // 1000} kB")

    # 5. Idle
    def idle(self):
        seconds = 3 if self.quick else 30
        for name, start in (("nesk", self.start_nesk), ("bare", self.start_bare)):
            program = start(self.home(f"idle-{name}"))
            time.sleep(2 if self.quick else 5)
            before = idle_counts(program.pid)
            time.sleep(seconds)
            after = idle_counts(program.pid)
            program.end()
            setattr(self, f"idle_{name}", diff_counts(before, after))
        for key, label in (("loop", "wake-ups of the UI process's event-loop thread"),
                           ("ui", "wake-ups of all UI-process threads"),
                           ("ui_cpu", "CPU time of the UI process (ms)"),
                           ("web", "wake-ups of the web process"),
                           ("web_cpu", "CPU time of the web process (ms)")):
            self.row(f"idle {seconds} s, {label}", self.idle_nesk[key], self.idle_bare[key],
                     "")
        for name in ("nesk", "bare"):
            threads = getattr(self, f"idle_{name}")["threads"]
            busy = sorted(threads.items(), key=lambda item: -item[1])[:6]
            self.notes.append(f"idle, {name} UI threads woken: " +
                              ", ".join(f"{thread} {count}" for thread, count in busy))


def thread_counts(pid):
    """Per thread of the process: name, context switches, CPU ticks."""
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return threads
    for tid in tids:
        try:
            status = Path(f"/proc/{pid}/task/{tid}/status").read_text()
            stat = Path(f"/proc/{pid}/task/{tid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        switches = sum(int(line.split()[1]) for line in status.splitlines()
                       if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
        name = Path(f"/proc/{pid}/task/{tid}/comm").read_text().strip()
        threads[int(tid)] = (name, switches, int(stat[11]) + int(stat[12]))
    return threads


def idle_counts(root):
    tree = process_tree(root)
    web = [pid for pid in tree if command_name(pid).startswith("WebKitWebProces")]
    return {"ui": thread_counts(root), "web": {pid: thread_counts(pid) for pid in web},
            "root": root}


def diff_counts(before, after):
    tick_ms = 1000 / os.sysconf("SC_CLK_TCK")

    def delta(old, new):
        switches = cpu = 0
        names = {}
        for tid, (name, count, ticks) in new.items():
            was = old.get(tid, (name, 0, 0))
            switches += count - was[1]
            cpu += ticks - was[2]
            names[f"{name}[{tid}]"] = count - was[1]
        return switches, cpu * tick_ms, names

    ui, ui_cpu, threads = delta(before["ui"], after["ui"])
    root = before["root"]
    loop_old = before["ui"].get(root, ("", 0, 0))[1]
    loop_new = after["ui"].get(root, ("", 0, 0))[1]
    web = web_cpu = 0
    for pid, counts in after["web"].items():
        switches, cpu, _ = delta(before["web"].get(pid, {}), counts)
        web += switches
        web_cpu += cpu
    return {"loop": loop_new - loop_old, "ui": ui, "ui_cpu": ui_cpu, "web": web,
            "web_cpu": web_cpu, "threads": threads}


def print_table(rows):
    header = ("what", "Nesk", "reference", "ratio")
    lines = [header] + [(what, f"{nesk:.2f}", f"{reference:.2f}", f"{ratio:.2f}")
                        for what, nesk, reference, _, ratio in rows]
    widths = [max(len(line[column]) for line in lines) for column in range(4)]
    for index, line in enumerate(lines):
        print("| " + " | ".join(cell.ljust(widths[column]) if column == 0
                                else cell.rjust(widths[column])
                                for column, cell in enumerate(line)) + " |")
        if index == 0:
            print("|" + "|".join("-" * (width + 2) for width in widths) + "|")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--only", default="memory,startup,hotkey,commands,checkmark,completion,"
                        "long_note,note_key,channel,refresh,adder_hotkey,toggle,concurrent,"
                        "add_on_day,long_day,idle")
    parser.add_argument("--programs", help="the build whose nesk and nesk-probe are measured"
                        " (default: BUILD_DIR)")
    options = parser.parse_args()
    bench = Bench(options.build, options.quick, options.programs)
    try:
        for row in options.only.split(","):
            print(f"measuring {row}...", file=sys.stderr, flush=True)
            getattr(bench, row)()
    finally:
        bench.close()
    print_table(bench.rows)
    for note in bench.notes:
        print("- " + note)


if __name__ == "__main__":
    main()
