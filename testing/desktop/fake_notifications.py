#!/usr/bin/python3
"""A stand-in for the desktop's notification server: owns org.freedesktop.Notifications on the
session bus given in the environment and appends each notification, as one JSON line, to the log
named on the command line (the urgency hint as its byte: 0 low, 1 normal, 2 critical, null when
not sent). It writes "ready" to stdout once the name is owned. With --markup it
announces that it reads bodies as markup, as many servers do. The tests play the user clicking a
notification through its extra method fr.civora.Test.InvokeAction(id, action), which sends
ActionInvoked and then NotificationClosed, as a desktop does."""

import json
import sys

from gi.repository import Gio, GLib

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="fr.civora.Test">
    <method name="InvokeAction">
      <arg type="u" direction="in"/><arg type="s" direction="in"/>
    </method>
  </interface>
</node>
"""

log_path = sys.argv[1]
capabilities = ["actions", "body"] + (["body-markup"] if "--markup" in sys.argv[2:] else [])
next_id = 0


def on_call(connection, sender, path, interface, method, params, invocation):
    global next_id
    if method == "Notify":
        app_name, _replaces, icon, summary, body, actions, hints, _timeout = params.unpack()
        next_id += 1
        entry = {"id": next_id, "app_name": app_name, "app_icon": icon, "summary": summary,
                 "body": body, "actions": actions, "desktop_entry": hints.get("desktop-entry"),
                 "urgency": hints.get("urgency")}
        with open(log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry, ensure_ascii=False) + "\n")
        invocation.return_value(GLib.Variant("(u)", (next_id,)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (capabilities,)))
    elif method == "InvokeAction":
        notification, action = params.unpack()
        for signal, args in (("ActionInvoked", GLib.Variant("(us)", (notification, action))),
                             ("NotificationClosed", GLib.Variant("(uu)", (notification, 2)))):
            connection.emit_signal(None, path, "org.freedesktop.Notifications", signal, args)
        invocation.return_value(None)
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "civora-tests", "1", "1.2")))
    else:
        invocation.return_value(None)


def on_bus(connection, _name):
    for info in Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces:
        connection.register_object("/org/freedesktop/Notifications", info, on_call, None, None)


def on_name(_connection, _name):
    print("ready", flush=True)


def on_lost(_connection, _name):
    sys.exit("fake notification service: name not owned")


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications",
                 Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
GLib.MainLoop().run()
