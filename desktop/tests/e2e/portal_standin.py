"""A stand-in of the desktop portal's global shortcuts for the Wayland cases: it owns
org.freedesktop.portal.Desktop on the session bus it is given, answers CreateSession and
BindShortcuts as xdg-desktop-portal does (through Response signals of request objects), and
writes one JSON line per bound set to its standard output:

    {"session": "/org/.../session/1_5/nesk", "shortcuts": [["showMain", "CTRL+SHIFT+n"], ...]}

and a line "created HANDLE OPTION,..." (the option names CreateSession was given) and "closed
HANDLE" for each session made and closed. Like the current xdg-desktop-portal it takes from
CreateSession's options only the tokens, and binds in BindShortcuts.

A test makes it press a bound shortcut with

    gdbus call --session --dest org.freedesktop.portal.Desktop \
        --object-path /org/freedesktop/portal/desktop \
        --method org.nesk.tests.PortalControl.Activate showPicker

which emits Activated and then Deactivated for the last session that bound that id;
`ActivateWithToken ID TOKEN` passes TOKEN as the Activated signal's activation_token.

    /usr/bin/python3 portal_standin.py   (DBUS_SESSION_BUS_ADDRESS names the bus)"""

import json
import sys

from gi.repository import Gio, GLib

PATH = "/org/freedesktop/portal/desktop"
NAME = "org.freedesktop.portal.Desktop"
INTERFACES = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/><arg type="a{sv}" name="options"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.nesk.tests.PortalControl">
    <method name="Activate"><arg type="s" name="shortcut_id" direction="in"/></method>
    <method name="ActivateWithToken">
      <arg type="s" name="shortcut_id" direction="in"/><arg type="s" name="token" direction="in"/>
    </method>
  </interface>
</node>
"""
SESSION_INTERFACE = """
<node><interface name="org.freedesktop.portal.Session"><method name="Close"/></interface></node>
"""

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
node = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
session_node = Gio.DBusNodeInfo.new_for_xml(SESSION_INTERFACE)
sessions = {}  # session handle -> registration id
bound = {}  # shortcut id -> session handle that bound it last


def sender_part(sender):
    return sender[1:].replace(".", "_")


def respond(sender, token, results):
    request = f"{PATH}/request/{sender_part(sender)}/{token}"
    # After the method's answer, as a real portal's dialog would.
    GLib.idle_add(lambda: bus.emit_signal(sender, request, "org.freedesktop.portal.Request",
                                          "Response", GLib.Variant("(ua{sv})", (0, results)))
                  and False)
    return request


def close_session(handle):
    registration = sessions.pop(handle, None)
    if registration is not None:
        bus.unregister_object(registration)
        print(f"closed {handle}", flush=True)
    for shortcut_id in [i for i, h in bound.items() if h == handle]:
        del bound[shortcut_id]


def on_session_call(connection, sender, path, interface, method, parameters, invocation):
    close_session(path)
    invocation.return_value(None)


def create_session(sender, options):
    token = options["session_handle_token"]
    handle = f"{PATH}/session/{sender_part(sender)}/{token}"
    if handle in sessions:
        raise ValueError("a session of this token is open")
    sessions[handle] = bus.register_object(handle, session_node.interfaces[0], on_session_call)
    print(f"created {handle} {','.join(sorted(options))}", flush=True)
    # An empty list of the session's shortcuts, as a portal may answer that passes on what its
    # backend holds for a new session: none are bound until BindShortcuts.
    return respond(sender, options["handle_token"],
                   {"session_handle": GLib.Variant("s", handle),
                    "shortcuts": GLib.Variant("a(sa{sv})", [])})


def bind_shortcuts(sender, handle, shortcuts, options):
    if handle not in sessions:
        raise ValueError("no such session")
    for shortcut_id, _ in shortcuts:
        bound[shortcut_id] = handle
    line = {"session": handle,
            "shortcuts": [[i, o.get("preferred_trigger"), o.get("description")]
                          for i, o in shortcuts]}
    print(json.dumps(line), flush=True)
    answered = [(i, {"description": GLib.Variant("s", o.get("description", "")),
                     "trigger_description": GLib.Variant("s", o.get("preferred_trigger", ""))})
                for i, o in shortcuts]
    return respond(sender, options["handle_token"],
                   {"shortcuts": GLib.Variant("a(sa{sv})", answered)})


def activate(shortcut_id, token=None):
    handle = bound[shortcut_id]
    options = {"activation_token": GLib.Variant("s", token)} if token else {}
    for signal in ("Activated", "Deactivated"):
        bus.emit_signal(None, PATH, "org.freedesktop.portal.GlobalShortcuts", signal,
                        GLib.Variant("(osta{sv})", (handle, shortcut_id, 0, options)))
        options = {}


def on_call(connection, sender, path, interface, method, parameters, invocation):
    args = parameters.unpack()
    try:
        if method == "CreateSession":
            invocation.return_value(GLib.Variant("(o)", (create_session(sender, *args),)))
        elif method == "BindShortcuts":
            handle, shortcuts, _, options = args
            invocation.return_value(
                GLib.Variant("(o)", (bind_shortcuts(sender, handle, shortcuts, options),)))
        elif method in ("Activate", "ActivateWithToken"):
            activate(*args)
            invocation.return_value(None)
    except (KeyError, ValueError) as error:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs", str(error))


def on_get_property(connection, sender, path, interface, name):
    return GLib.Variant("u", 1)


for interface in node.interfaces:
    bus.register_object(PATH, interface, on_call, on_get_property, None)
Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                               lambda *_: print("ready", flush=True), lambda *_: sys.exit(1))
GLib.MainLoop().run()
