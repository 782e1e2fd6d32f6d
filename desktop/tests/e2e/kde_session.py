"""A session of KDE Plasma's own parts, as Debian 12 ships them, in place of Xvfb and openbox:
`kwin_wayland --virtual` (which also holds KDE's shortcut daemon, org.kde.kglobalaccel), then
xdg-permission-store, xdg-desktop-portal-kde and xdg-desktop-portal, all on the session's private
bus with XDG_CURRENT_DESKTOP=KDE. The program runs on GTK's Wayland backend and binds its hotkeys
at the real portal; the test presses real keys through KWin's fake-input protocol (the
`fake-keys` client built beside the program) and asks KWin's scripting which windows are shown
and which is active. Every process is ended by its pid with the session."""

import json
import shutil
import subprocess
import sysconfig
import uuid
from pathlib import Path

from harness import Failure, Session, wait_for

KWIN = "/usr/bin/kwin_wayland"
PERMISSION_STORE = "/usr/libexec/xdg-permission-store"
PORTAL_KDE = f"/usr/lib/{sysconfig.get_config_var('MULTIARCH')}/libexec/xdg-desktop-portal-kde"
PORTAL = "/usr/libexec/xdg-desktop-portal"
SOCKET = "kwin-e2e"

# Linux input key codes of the keys the cases press.
KEY_CODES = {"esc": 1, "ctrl": 29, "shift": 42, "alt": 56, "space": 57, "n": 49, "a": 30,
             "m": 50, "p": 25}

# KDE's shortcut daemon writes a key as a Qt key code: the modifiers' bits and the key.
QT_MODIFIERS = {"ctrl": 0x04000000, "alt": 0x08000000, "shift": 0x02000000}
QT_KEYS = {"space": 0x20, "n": 0x4E, "a": 0x41, "m": 0x4D, "p": 0x50}


def qt_key(combo):
    """The daemon's code of a combination such as "ctrl+shift+space"."""
    *modifiers, key = combo.split("+")
    return sum(QT_MODIFIERS[m] for m in modifiers) + QT_KEYS[key]


class KdeSession(Session):
    """See the module's text. `components()` gives what the shortcut daemon holds,
    `press(combo)` presses a combination such as "ctrl+shift+space", `active_title()`,
    `shown_titles()` and `activate(title)` ask KWin."""

    def __init__(self, program, **options):
        super().__init__(program, bus=True, **options)

    def _environment(self):
        env = super()._environment()
        env.pop("DISPLAY", None)
        env.update(XDG_CURRENT_DESKTOP="KDE", XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY=SOCKET)
        return env

    def _start_display(self):
        # In a container the packaged binary's file capability (cap_sys_resource) makes its exec
        # fail; a copy has none. KWin's platform plugin wants a name that ends in kwin_wayland.
        folder = self.root / "kwin"
        folder.mkdir()
        kwin = folder / "kwin_wayland"
        shutil.copy(KWIN, kwin)
        log = self.root / "kwin.log"
        self.kwin_log = log
        self.kwin = self._start(
            [str(kwin), "--virtual", "--socket", SOCKET, "--width", "1280", "--height", "1024",
             "--no-lockscreen"],
            stdout=open(log, "ab"), stderr=subprocess.STDOUT,
            env_extra={"KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1"})
        socket = Path(self.env["XDG_RUNTIME_DIR"]) / SOCKET
        self._wait_for_part("KWin's Wayland socket and its shortcut daemon", self.kwin, log,
                            lambda: socket.exists() and self._name_owned("org.kde.kglobalaccel"))

    def _start_window_manager(self):
        self._start([PERMISSION_STORE], stdout=open(self.root / "permission-store.log", "ab"),
                    stderr=subprocess.STDOUT)
        log = self.root / "portal-kde.log"
        backend = self._start([PORTAL_KDE], stdout=open(log, "ab"), stderr=subprocess.STDOUT,
                              env_extra={"QT_QPA_PLATFORM": "wayland"})
        self._wait_for_part("xdg-desktop-portal-kde", backend, log,
                            lambda: self._name_owned("org.freedesktop.impl.portal.desktop.kde"))
        log = self.root / "portal.log"
        portal = self._start([PORTAL], stdout=open(log, "ab"), stderr=subprocess.STDOUT)
        self._wait_for_part("the portal's global shortcuts", portal, log, self._portal_offered)

    def _start(self, argv, env_extra=None, **streams):
        if not env_extra:
            return super()._start(argv, **streams)
        saved = self.env
        self.env = {**saved, **env_extra}
        try:
            return super()._start(argv, **streams)
        finally:
            self.env = saved

    def _wait_for_part(self, what, process, log, ready):
        def up():
            if process.poll() is not None:
                raise Failure(f"{what}: the process ended; it printed: {self._tail(log)}")
            return ready()

        try:
            wait_for(what, up)
        except Failure as failure:
            raise Failure(f"{failure}; it printed: {self._tail(log)}") from None

    def _name_owned(self, name):
        from gi.repository import GLib

        try:
            return self.bus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "NameHasOwner", "(s)", [name])[0]
        except (Failure, GLib.Error):
            return False

    def _portal_offered(self):
        from gi.repository import GLib

        try:
            self.bus_connection().call_sync(
                "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", ("org.freedesktop.portal.GlobalShortcuts", "version")),
                None, 0, 5000, None)
            return True
        except GLib.Error:
            return False

    # --- what the desktop holds ---------------------------------------------------------------

    def components(self):
        """KDE's shortcut daemon's components by name, each a dict from shortcut id to its keys
        (the daemon's Qt key codes, without the empty ones)."""
        paths = self.bus_call("org.kde.kglobalaccel", "/kglobalaccel", "org.kde.KGlobalAccel",
                              "allComponents")[0]
        held = {}
        for path in paths:
            infos = self.bus_call("org.kde.kglobalaccel", path, "org.kde.kglobalaccel.Component",
                                  "allShortcutInfos")[0]
            name = path.rsplit("/", 1)[1]
            held[name] = {info[0]: [key for key in info[6] if key] for info in infos}
        return held

    def press(self, combo):
        """Presses the keys of a combination such as "ctrl+shift+space" on KWin's keyboard,
        holding each until the last is pressed, as a person does."""
        codes = [str(KEY_CODES[key]) for key in combo.split("+")]
        done = self.command(str(Path(self.program).with_name("fake-keys")), *codes)
        if done.returncode != 0:
            raise Failure(f"fake-keys {combo} failed: {done.stderr.strip()}")

    def _ask_kwin(self, expression):
        """The value of a script expression evaluated by KWin, as JSON; it comes back through
        KWin's log, marked."""
        marker = "nesk-e2e-" + uuid.uuid4().hex
        script = self.root / f"{marker}.js"
        script.write_text(f'print("{marker} " + JSON.stringify({expression}));\n')
        self.bus_call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "loadScript",
                      "(ss)", [str(script), marker])
        self.bus_call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start")

        def answer():
            for line in self.kwin_log.read_text(errors="replace").splitlines():
                _, found, value = line.partition(marker + " ")
                if found:
                    return [json.loads(value)]
            return None

        try:
            return wait_for("KWin's answer to a script", answer)[0]
        finally:
            self.bus_call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                          "(s)", [marker])

    def active_title(self):
        """The caption of KWin's active window, or None."""
        return self._ask_kwin("workspace.activeClient ? workspace.activeClient.caption : null")

    def activate(self, title):
        """Asks KWin to make the window with this caption the active one."""
        found = self._ask_kwin(f"""(function () {{
            var windows = workspace.clientList();
            for (var i = 0; i < windows.length; ++i)
                if (windows[i].caption === {json.dumps(title)}) {{
                    workspace.activeClient = windows[i];
                    return true;
                }}
            return false;
        }})()""")
        if not found:
            raise Failure(f"KWin shows no window {title}")

    def shown_titles(self):
        """The captions of the windows KWin shows, bottom to top."""
        return self._ask_kwin("workspace.clientList().filter(function (w) {"
                              " return !w.minimized; }).sort(function (a, b) {"
                              " return a.stackingOrder - b.stackingOrder; })"
                              ".map(function (w) { return w.caption; })")


# A program's session at the portal made the way earlier versions of Nesk made them on Plasma
# 5.27, one component per session token, or another program's: it binds the shortcuts given as
# JSON [[id, trigger], ...] under the token and ends, and the daemon keeps them.
EARLIER_SESSION = """
import json, sys
from gi.repository import Gio, GLib
token, shortcuts = sys.argv[1], json.loads(sys.argv[2])
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
sender = bus.get_unique_name()[1:].replace(".", "_")
request = f"/org/freedesktop/portal/desktop/request/{sender}/r{token}"
loop = GLib.MainLoop()
answer = []
bus.signal_subscribe("org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request",
                     "Response", request, None, 0,
                     lambda *args: (answer.append(args[5].unpack()), loop.quit()))
listed = [(i, {"description": GLib.Variant("s", i), "preferred_trigger": GLib.Variant("s", t)})
          for i, t in shortcuts]
options = {"handle_token": GLib.Variant("s", "r" + token),
           "session_handle_token": GLib.Variant("s", token),
           "shortcuts": GLib.Variant("a(sa{sv})", listed)}
bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
              "org.freedesktop.portal.GlobalShortcuts", "CreateSession",
              GLib.Variant("(a{sv})", (options,)), None, 0, 30000, None)
GLib.timeout_add_seconds(30, loop.quit)
loop.run()
sys.exit(0 if answer and answer[0][0] == 0 else 1)
"""


def bind_as_earlier_session(session, token, shortcuts):
    """Binds [[id, trigger], ...] at the portal in a session of this token that then ends."""
    done = session.command("/usr/bin/python3", "-c", EARLIER_SESSION, token, json.dumps(shortcuts))
    if done.returncode != 0:
        raise Failure(f"the session {token} was not made: {done.stderr.strip()}")
