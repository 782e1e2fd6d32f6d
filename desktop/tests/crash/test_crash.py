"""Crash consistency of the store: nesk-invoke runs write_nesks / write_notes / check_item cycles
and is killed with SIGKILL at random moments; after each kill the database must pass SQLite's
integrity check, hold the notes list wholly as it was or wholly as the interrupted call wrote
it, and hold each day as it was or as the interrupted call wrote it.

    NESK_INVOKE=path/to/nesk-invoke test_crash.py [CYCLES]

A cycle counts once all three of its calls were answered; an interrupted cycle runs again in the
next process. The seed is printed, and NESK_CRASH_SEED repeats a run."""

import json
import os
import random
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading

INVOKE = os.environ["NESK_INVOKE"]
DAYS = [f"2030-01-{day:02d}" for day in range(1, 6)]
# Each process is killed either while it starts (one in ten) or while it carries out one of its
# first calls, a random time after that call was sent: up to this many seconds, about as long as
# a write takes, so that most kills fall inside one.
START_SPAN = 0.02
CALL_SPAN = 0.003
MOST_CALLS = 9


def day_items(cycle, day):
    return [{"id": "first", "text": f"{day} in cycle {cycle}", "checked": False,
             "children": [{"id": f"child-{cycle}", "text": "x" * (cycle % 50), "checked": False,
                           "children": []}]}]


def notes_list(cycle):
    # The length changes from cycle to cycle, so a half-written list cannot pass for a whole one.
    return [{"id": f"note-{index}", "name": f"cycle {cycle}", "content": "text " * (cycle % 30),
             "updated": f"2030-01-01T00:00:{index:02d}.000Z"} for index in range(cycle % 5 + 1)]


def checked(items, wanted):
    """check_item's effect on a stored list: the first item with the id, in pre-order."""
    items = json.loads(json.dumps(items))

    def mark(level):
        for item in level:
            if isinstance(item, dict) and item.get("id") == wanted:
                item["checked"] = True
                return True
            if isinstance(item, dict) and isinstance(item.get("children"), list) and mark(item["children"]):
                return True
        return False

    mark(items)
    return items


def cycle_calls(cycle):
    """The three calls of a cycle, each with the effect it has on a model of the store."""
    days = {day: day_items(cycle, day) for day in DAYS}
    notes = notes_list(cycle)
    day = DAYS[cycle % len(DAYS)]
    item = "first" if cycle % 2 else f"child-{cycle}"

    def write_days(model):
        model["days"].update(days)

    def write_notes(model):
        model["notes"] = notes

    def check(model):
        model["days"][day] = checked(model["days"].get(day, []), item)

    return [
        ("write_nesks", {"data": days}, write_days),
        ("write_notes", {"data": notes}, write_notes),
        ("check_item", {"dateStr": day, "itemId": item}, check),
    ]


def stored(database):
    """The integrity check's rows and what the tables hold; a kill in the start-up may come
    before the tables exist."""
    with sqlite3.connect(database) as db:
        integrity = db.execute("PRAGMA integrity_check").fetchall()
        tables = {name for (name,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
        days, notes = {}, []
        if "nesks" in tables:
            days = {date: json.loads(items) for date, items in db.execute("SELECT date, items FROM nesks")}
        if "notes" in tables:
            notes = [dict(zip(("id", "name", "content", "updated"), row))
                     for row in db.execute("SELECT id, name, content, updated FROM notes ORDER BY id")]
    db.close()
    return integrity, {"days": days, "notes": notes}


def check_after_kill(database, before, in_flight):
    """What is stored must be `before` with the call in flight (if any) wholly done or not done
    for the notes, and done or not done day by day."""
    integrity, found = stored(database)
    assert integrity == [("ok",)], f"integrity check: {integrity}"
    after = json.loads(json.dumps(before))
    if in_flight:
        in_flight(after)
    by_id = lambda notes: sorted(notes, key=lambda note: note["id"])
    assert by_id(found["notes"]) in (by_id(before["notes"]), by_id(after["notes"])), \
        f"notes neither old nor new: {found['notes']}"
    for day in set(found["days"]) | set(before["days"]) | set(after["days"]):
        value = found["days"].get(day)
        assert value in (before["days"].get(day), after["days"].get(day)), \
            f"day {day} neither old nor new: {value}"
    return found


class Run:
    """One nesk-invoke process, killed with SIGKILL at the moment its plan gives."""

    def __init__(self, data_dir, rng):
        self.process = subprocess.Popen([INVOKE, "--data-dir", data_dir], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.rng = rng
        self.calls = 0
        self.fatal_call = None if rng.random() < 0.1 else rng.randrange(MOST_CALLS)
        self.killer = None
        if self.fatal_call is None:
            self.arm(START_SPAN)

    def arm(self, span):
        self.killer = threading.Timer(self.rng.uniform(0, span), self.kill)
        self.killer.start()

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)

    def call(self, name, payload):
        """The answer line, or None once the process is gone."""
        try:
            self.process.stdin.write(f"{name}\t{json.dumps(payload)}\n".encode())
            self.process.stdin.flush()
        except BrokenPipeError:
            return None
        if self.calls == self.fatal_call:
            self.arm(CALL_SPAN)
        self.calls += 1
        while True:
            line = self.process.stdout.readline().decode()
            if not line:
                return None
            if line.startswith(("ok ", "err ")):
                return line.rstrip("\n")

    def end(self):
        if self.killer:
            self.killer.cancel()
        self.kill()
        self.process.wait()
        for stream in (self.process.stdin, self.process.stdout):
            try:
                stream.close()
            except BrokenPipeError:
                pass


def main():
    cycles = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    seed = int(os.environ.get("NESK_CRASH_SEED", random.randrange(1 << 32)))
    print(f"seed {seed}", flush=True)
    rng = random.Random(seed)
    with tempfile.TemporaryDirectory() as root:
        data_dir = os.path.join(root, "data")
        database = os.path.join(data_dir, "app.db")
        model = {"days": {}, "notes": []}
        done = 0
        kills = {}  # by the call in flight when the process died
        while done < cycles:
            run = Run(data_dir, rng)
            in_flight, in_flight_name = None, None
            try:
                while done < cycles:
                    for name, payload, effect in cycle_calls(done):
                        in_flight, in_flight_name = effect, name
                        answer = run.call(name, payload)
                        if answer is None:
                            raise EOFError
                        assert answer.startswith("ok "), f"{name} answered {answer}"
                        effect(model)
                        in_flight = None
                    done += 1
            except EOFError:
                kills[in_flight_name] = kills.get(in_flight_name, 0) + 1
            finally:
                run.end()
            if os.path.exists(database):
                model = check_after_kill(database, model, in_flight)
        print(f"{done} cycles, {sum(kills.values())} kills ({kills}): the store stayed whole",
              flush=True)


if __name__ == "__main__":
    main()
