"""Whole conversations with nesk-invoke: the real dispatcher and store behind a headless shell."""
import os
import sqlite3
import subprocess
import tempfile
import unittest

INVOKE = os.environ["NESK_INVOKE"]


def converse(data_dir, lines, *extra):
    """Runs one nesk-invoke process over the input lines and answers its output lines."""
    process = subprocess.Popen(
        [INVOKE, "--data-dir", data_dir, *extra],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = process.communicate("".join(line + "\n" for line in lines).encode(), timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return process.returncode, out.decode().splitlines(), err.decode()


class Conversations(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.data = os.path.join(self.tmp.name, "data")

    def tearDown(self):
        self.tmp.cleanup()

    def test_day_list_round_trip_survives_a_restart(self):
        code, out, _ = converse(self.data, [
            'write_nesks\t{"data":{"2026-12-15":[{"text":"a \\"q\\"\\né","id":"1","checked":false,"children":[]}]}}',
            'check_item\t{"dateStr":"2026-12-15","itemId":"1"}',
            'get_nesks_for_picker\t{"dateStr":"2026-12-15"}',
        ])
        self.assertEqual(code, 0)
        self.assertEqual(out, [
            "ok null",
            "event refresh",
            "ok null",
            "ok []",
        ])
        code, out, _ = converse(self.data, ["read_nesks"])
        self.assertEqual(out, ['ok {"2026-12-15":[{"checked":true,"children":[],"id":"1","text":"a \\"q\\"\\né"}]}'])
        with sqlite3.connect(f"file:{self.data}/app.db?mode=ro", uri=True) as db:
            (items,) = db.execute("SELECT items FROM nesks").fetchone()
        self.assertEqual(items, '[{"checked":true,"children":[],"id":"1","text":"a \\"q\\"\\né"}]')

    def test_errors_and_unknown_names(self):
        code, out, _ = converse(self.data, [
            "Read_nesks",
            "read_nesks ",
            "plugin:window|hide",
            'get_nesks_for_picker\t{"dateStr":5}',
            "write_settings\tbytes:\x01raw",
            "write_notes\t{not json",
            'write_notes\t{"data":[{"id":"x"},{"id":"x"}]}',
            'open_in_editor\t{"editorCmd":"   ","file":"f"}',
        ])
        self.assertEqual(code, 0)
        self.assertEqual(out[:3], [
            'err "Command Read_nesks not found"',
            'err "Command read_nesks  not found"',
            'err "Command plugin:window|hide not found"',
        ])
        self.assertEqual(out[3], 'err "invalid args `dateStr` for command `get_nesks_for_picker`: '
                                 'invalid type: integer `5`, expected a string"')
        self.assertEqual(out[4], 'err "invalid args `data` for command `write_settings`: command '
                                 'write_settings expected a value for key data but the IPC call '
                                 'used a bytes payload"')
        self.assertTrue(out[5].startswith('err "invalid payload: '), out[5])
        self.assertEqual(out[6], 'err "UNIQUE constraint failed: notes.id"')
        self.assertEqual(out[7], 'err "empty editor command"')

    def test_lone_surrogate_in_a_payload_is_saved_as_replacement(self):
        code, out, _ = converse(self.data, [
            'write_notes\t{"data":[{"id":"n1","name":"cut \\ud83d","content":"\\ude00 end","updated":""}]}',
            "read_notes",
        ])
        self.assertEqual(code, 0)
        self.assertEqual(out, ["ok null", 'ok [{"content":"\ufffd end","id":"n1","name":"cut \ufffd","updated":""}]'])
        with sqlite3.connect(f"file:{self.data}/app.db?mode=ro", uri=True) as db:
            (name,) = db.execute("SELECT CAST(name AS BLOB) FROM notes").fetchone()
        self.assertEqual(name, "cut \ufffd".encode())

    def test_windows_and_events(self):
        code, out, _ = converse(self.data, ["hide_picker", "hide_adder", "refresh_main"],
                                "--no-window", "adder")
        self.assertEqual(out, ["window picker hide", "ok null", "ok null", "event refresh", "ok null"])

    def test_hotkeys_update_reports_failures_on_stderr_only(self):
        code, out, err = converse(self.data, [
            'update_hotkeys\t{"hotkeys":{"showMain":"Ctrl+Shift+K","showPicker":"Ctrl+Shift+NoSuchKey","showAdder":"Control+Shift+K","showNotes":""}}',
            'update_hotkeys\t{"hotkeys":{"showMain":null}}',
        ])
        self.assertEqual(out[0], "ok null")
        self.assertTrue(out[1].startswith('err "invalid args `hotkeys` for command `update_hotkeys`'), out[1])
        self.assertIn("Failed to register showPicker: ", err)
        self.assertIn("Failed to register showAdder: ", err)
        self.assertNotIn("showMain", err)
        self.assertNotIn("showNotes", err)

    def test_fatal_start_up(self):
        os.makedirs(self.data)
        with open(os.path.join(self.data, "app.db"), "wb") as f:
            f.write(b"this is not a database" * 100)
        code, out, err = converse(self.data, ["read_nesks"])
        self.assertEqual(code, 101)
        self.assertEqual(out, [])
        self.assertTrue(err.startswith("failed to configure database: "), err)

    def test_bad_arguments(self):
        process = subprocess.run([INVOKE, "--data-dir"], capture_output=True, timeout=30)
        self.assertEqual(process.returncode, 2)
        self.assertIn(b"usage", process.stderr)


if __name__ == "__main__":
    unittest.main()
