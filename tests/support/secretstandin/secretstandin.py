#!/usr/bin/python3
"""A Secret Service for the tests, whose faults the test sets.

It takes org.freedesktop.secrets on the session bus and serves one collection, "login",
which the alias "default" names: enough of the org.freedesktop.Secret interfaces for
libsecret to store, look up, clear and search items. Secrets travel in plain sessions
only. Items are kept in a JSON file (--state), rewritten whole after each change, so a
stand-in started again finds them.

What the test controls, at start or at run time on the object /org/tovren/StandIn
(interface org.tovren.test.SecretStandIn) of the same connection:

  SetFault(s member, s action)  what a call of that member gets: "" an answer, "hang"
                                none ever, "exit" the process ends as it arrives,
                                "error" org.freedesktop.DBus.Error.Failed; "prompt"
                                (CreateItem, Delete): on the locked collection, a
                                prompt rather than the error IsLocked; "vanish"
                                (GetSecrets): the items asked for are deleted, as by
                                another program, just before the answer
  SetLocked(b)                  the collection locked or not
  SetNoDefault(b)               no alias "default" (a keyring where nothing was stored
                                yet): CreateCollection then makes it through a prompt
  SetPromptAnswer(s answer)     what a prompt does when shown: "dismiss", "accept"
                                (unlock and carry out what waited for it), "hang"
                                (nothing, and no answer to Dismiss either) or "exit"
  AnswerPrompts(s answer)       answers the prompts shown and not yet completed:
                                "accept" or "dismiss", as the owner would
  Calls() -> as                 the members called on the Secret interfaces, in order
  CallLog() -> as               the same, each followed by the accounts of the items it
                                named ("SearchItems control-pin")
  ClearCalls()

Like gnome-keyring it tells changes by signal: PropertiesChanged of the collection when
it is locked or unlocked, and ItemCreated, ItemChanged and ItemDeleted before the answer
of the call that made them.

Usage: secretstandin.py [--state FILE] [--fault MEMBER=ACTION]... [--locked]
                        [--prompt ANSWER]
It exits with 2 when it cannot take the name; it prints no secret.
"""

import argparse
import base64
import json
import os
import sys
import tempfile
import time

import dbus
import dbus.lowlevel
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

BUS_NAME = "org.freedesktop.secrets"
SERVICE_PATH = "/org/freedesktop/secrets"
COLLECTION_PATH = SERVICE_PATH + "/collection/login"
DEFAULT_ALIAS_PATH = SERVICE_PATH + "/aliases/default"
SESSION_PREFIX = SERVICE_PATH + "/session/"
PROMPT_PREFIX = SERVICE_PATH + "/prompt/"
CONTROL_PATH = "/org/tovren/StandIn"

SECRET = "org.freedesktop.Secret."
SERVICE_IFACE, COLLECTION_IFACE, ITEM_IFACE, SESSION_IFACE, PROMPT_IFACE = (
    SECRET + name for name in ("Service", "Collection", "Item", "Session", "Prompt"))
PROPERTIES_IFACE = "org.freedesktop.DBus.Properties"
CONTROL_IFACE = "org.tovren.test.SecretStandIn"

FAILED = "org.freedesktop.DBus.Error.Failed"
NOT_SUPPORTED = "org.freedesktop.DBus.Error.NotSupported"
INVALID_ARGS = "org.freedesktop.DBus.Error.InvalidArgs"
UNKNOWN_METHOD = "org.freedesktop.DBus.Error.UnknownMethod"
UNKNOWN_OBJECT = "org.freedesktop.DBus.Error.UnknownObject"
UNKNOWN_PROPERTY = "org.freedesktop.DBus.Error.UnknownProperty"
READ_ONLY = "org.freedesktop.DBus.Error.PropertyReadOnly"
IS_LOCKED = "org.freedesktop.Secret.Error.IsLocked"
NO_SESSION = "org.freedesktop.Secret.Error.NoSession"
NO_SUCH_OBJECT = "org.freedesktop.Secret.Error.NoSuchObject"

FAULT_ACTIONS = ("", "hang", "exit", "error", "prompt", "vanish")
PROMPT_ANSWERS = ("dismiss", "accept", "hang", "exit")


class CallError(Exception):
    """Answered to the caller as a D-Bus error."""

    def __init__(self, name, text):
        super().__init__(text)
        self.name = name
        self.text = text


class Item:
    def __init__(self, number, attributes, label, content_type, secret, created, modified):
        self.number = number
        self.attributes = dict(attributes)
        self.label = label
        self.content_type = content_type
        self.secret = bytes(secret)
        self.created = created
        self.modified = modified

    @property
    def path(self):
        return "%s/%d" % (COLLECTION_PATH, self.number)

    def to_json(self):
        return {
            "id": self.number,
            "attributes": self.attributes,
            "label": self.label,
            "contentType": self.content_type,
            "secret": base64.b64encode(self.secret).decode("ascii"),
            "created": self.created,
            "modified": self.modified,
        }

    @staticmethod
    def from_json(entry):
        return Item(int(entry["id"]), entry.get("attributes", {}), entry.get("label", ""),
                    entry.get("contentType", "text/plain"), base64.b64decode(entry.get("secret", "")),
                    int(entry.get("created", 0)), int(entry.get("modified", 0)))


class Prompt:
    """A prompt waiting to be shown: what accepting it does and what it then answers,
    and what it answers when dismissed."""

    def __init__(self, number, accept, dismissed_result):
        self.number = number
        self.accept = accept
        self.dismissed_result = dismissed_result

    @property
    def path(self):
        return "%s%d" % (PROMPT_PREFIX, self.number)


def now():
    return int(time.time())


def object_paths(paths):
    return dbus.Array([dbus.ObjectPath(p) for p in paths], signature="o")


class StandIn:
    def __init__(self, state_file, faults, locked, prompt_answer):
        self.state_file = state_file
        self.faults = dict(faults)
        self.locked = locked
        self.prompt_answer = prompt_answer
        self.calls = []
        self.log = []
        # No alias "default" until a collection is made for it.
        self.no_default = False
        # Prompts shown that wait for an answer.
        self.shown = []
        self.connection = None
        # Calls taken and never to be answered: kept so that nothing answers them.
        self.held = []
        self.items = []
        self.next_item = 1
        self.sessions = set()
        self.next_session = 1
        self.prompts = {}
        self.next_prompt = 1
        self.collection_label = "Login"
        self.collection_created = now()
        self.collection_modified = self.collection_created
        self.load()

    # ---- the state file

    def load(self):
        if not self.state_file or not os.path.exists(self.state_file):
            return
        with open(self.state_file, "r", encoding="utf-8") as f:
            state = json.load(f)
        self.items = [Item.from_json(entry) for entry in state.get("items", [])]
        self.next_item = max([item.number for item in self.items], default=0) + 1

    def save(self):
        self.collection_modified = now()
        if not self.state_file:
            return
        state = {"items": [item.to_json() for item in self.items]}
        folder = os.path.dirname(os.path.abspath(self.state_file))
        fd, temporary = tempfile.mkstemp(prefix=".standin-", dir=folder)
        try:
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                json.dump(state, f, indent=1, sort_keys=True)
                f.flush()
                os.fsync(f.fileno())
            os.replace(temporary, self.state_file)
        except BaseException:
            if os.path.exists(temporary):
                os.unlink(temporary)
            raise

    # ---- dispatch

    def on_message(self, connection, message):
        if message.get_type() != dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL:
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        path = message.get_path()
        interface = message.get_interface() or ""
        member = message.get_member()
        if path == CONTROL_PATH:
            self.answer(connection, message, lambda: self.control(interface, member, message))
            return dbus.lowlevel.HANDLER_RESULT_HANDLED
        if path != SERVICE_PATH and not path.startswith(SERVICE_PATH + "/"):
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        if interface.startswith(SECRET):
            self.calls.append(member)
            self.log.append(self.describe(path, member, message))
        action = self.faults.get(member, "")
        if action == "exit":
            os._exit(0)
        if action == "hang":
            self.held.append(message)
            return dbus.lowlevel.HANDLER_RESULT_HANDLED
        if action == "error":
            self.send_error(connection, message, FAILED, "the test made %s fail" % member)
            return dbus.lowlevel.HANDLER_RESULT_HANDLED
        if action == "vanish" and member == "GetSecrets":
            for asked in message.get_args_list()[0]:
                item = self.item_at(str(asked))
                if item is not None:
                    self.delete(item)
        self.answer(connection, message, lambda: self.secret_call(connection, message, path, interface, member))
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    def describe(self, path, member, message):
        """The member, and the accounts of the items the call names."""
        try:
            args = message.get_args_list()
        except Exception:  # pylint: disable=broad-except
            args = []
        accounts = []
        if member in ("SearchItems",) and args:
            accounts = [str(args[0].get("account", ""))]
        elif member == "CreateItem" and args:
            accounts = [str(args[0].get(ITEM_IFACE + ".Attributes", {}).get("account", ""))]
        elif member == "GetSecrets" and args:
            accounts = [item.attributes.get("account", "") for item in
                        (self.item_at(str(p)) for p in args[0]) if item is not None]
        elif path.startswith(COLLECTION_PATH + "/"):
            item = self.item_at(path)
            if item is not None:
                accounts = [item.attributes.get("account", "")]
        return " ".join([member] + accounts)

    def set_locked(self, locked):
        changed = self.locked != bool(locked)
        self.locked = bool(locked)
        if changed and self.connection is not None:
            signal = dbus.lowlevel.SignalMessage(COLLECTION_PATH, PROPERTIES_IFACE, "PropertiesChanged")
            signal.append(dbus.String(COLLECTION_IFACE),
                          dbus.Dictionary({"Locked": dbus.Boolean(self.locked)}, signature="sv"),
                          dbus.Array([], signature="s"), signature="sa{sv}as")
            self.connection.send_message(signal)

    def item_signal(self, member, item):
        if self.connection is not None:
            signal = dbus.lowlevel.SignalMessage(COLLECTION_PATH, COLLECTION_IFACE, member)
            signal.append(dbus.ObjectPath(item.path), signature="o")
            self.connection.send_message(signal)

    def answer(self, connection, message, handle):
        """Sends what handle() answers: None when it answers on its own or never, else
        (signature, values) for the reply; a CallError for an error."""
        try:
            answer = handle()
        except CallError as e:
            self.send_error(connection, message, e.name, e.text)
            return
        except (TypeError, ValueError, KeyError, IndexError) as e:
            # Arguments of another shape than the member takes.
            self.send_error(connection, message, INVALID_ARGS, type(e).__name__)
            return
        if answer is None:
            return
        signature, values = answer
        reply = dbus.lowlevel.MethodReturnMessage(message)
        if values:
            reply.append(*values, signature=signature)
        connection.send_message(reply)

    @staticmethod
    def send_error(connection, message, name, text):
        connection.send_message(dbus.lowlevel.ErrorMessage(message, name, text))

    # ---- the control interface

    def control(self, interface, member, message):
        if interface not in (CONTROL_IFACE, ""):
            raise CallError(UNKNOWN_METHOD, "no interface %s here" % interface)
        args = message.get_args_list()
        if member == "SetFault":
            name, action = self.expect(args, 2)
            if action not in FAULT_ACTIONS:
                raise CallError(INVALID_ARGS, "no such fault action: %s" % action)
            if action:
                self.faults[str(name)] = str(action)
            else:
                self.faults.pop(str(name), None)
            return "", ()
        if member == "SetLocked":
            (locked,) = self.expect(args, 1)
            self.set_locked(locked)
            return "", ()
        if member == "SetNoDefault":
            (none,) = self.expect(args, 1)
            self.no_default = bool(none)
            return "", ()
        if member == "AnswerPrompts":
            (answer,) = self.expect(args, 1)
            if answer not in ("accept", "dismiss"):
                raise CallError(INVALID_ARGS, "no such answer: %s" % answer)
            for prompt in list(self.shown):
                self.settle(self.connection, prompt, answer)
            return "", ()
        if member == "SetPromptAnswer":
            (answer,) = self.expect(args, 1)
            if answer not in PROMPT_ANSWERS:
                raise CallError(INVALID_ARGS, "no such prompt answer: %s" % answer)
            self.prompt_answer = str(answer)
            return "", ()
        if member == "Calls":
            return "as", (dbus.Array(self.calls, signature="s"),)
        if member == "CallLog":
            return "as", (dbus.Array(self.log, signature="s"),)
        if member == "ClearCalls":
            self.calls = []
            self.log = []
            return "", ()
        raise CallError(UNKNOWN_METHOD, "no method %s here" % member)

    @staticmethod
    def expect(args, count):
        if len(args) != count:
            raise CallError(INVALID_ARGS, "%d arguments expected" % count)
        return args

    # ---- the Secret Service

    def secret_call(self, connection, message, path, interface, member):
        kind, item = self.resolve(path)
        args = message.get_args_list(byte_arrays=True)
        if interface == PROPERTIES_IFACE:
            return self.properties_call(kind, item, member, args)
        handlers = {
            ("service", SERVICE_IFACE): self.service_call,
            ("collection", COLLECTION_IFACE): self.collection_call,
            ("item", ITEM_IFACE): self.item_call,
            ("session", SESSION_IFACE): self.session_call,
            ("prompt", PROMPT_IFACE): self.prompt_call,
        }
        handler = handlers.get((kind, interface))
        if handler is None:
            raise CallError(UNKNOWN_METHOD, "no method %s.%s at %s" % (interface, member, path))
        return handler(connection, message, member, args, item)

    def resolve(self, path):
        """What lives at a path: (kind, the item, session path or prompt), or raises."""
        if path == SERVICE_PATH:
            return "service", None
        if path in (COLLECTION_PATH, DEFAULT_ALIAS_PATH):
            return "collection", None
        if path.startswith(COLLECTION_PATH + "/"):
            item = self.item_at(path)
            if item is not None:
                return "item", item
        if path in self.sessions:
            return "session", path
        if path in self.prompts:
            return "prompt", self.prompts[path]
        raise CallError(UNKNOWN_OBJECT, "nothing at %s" % path)

    def item_at(self, path):
        for item in self.items:
            if item.path == path:
                return item
        return None

    def matching(self, attributes):
        return [item for item in self.items
                if all(item.attributes.get(str(k)) == str(v) for k, v in attributes.items())]

    def service_call(self, connection, message, member, args, _):
        if member == "OpenSession":
            algorithm, _input = self.expect(args, 2)
            if algorithm != "plain":
                raise CallError(NOT_SUPPORTED, "only plain sessions here")
            path = "%s%d" % (SESSION_PREFIX, self.next_session)
            self.next_session += 1
            self.sessions.add(path)
            return "vo", (dbus.String(""), dbus.ObjectPath(path))
        if member == "SearchItems":
            (attributes,) = self.expect(args, 1)
            found = [item.path for item in self.matching(attributes)]
            unlocked, locked = ([], found) if self.locked else (found, [])
            return "aoao", (object_paths(unlocked), object_paths(locked))
        if member == "Unlock":
            (objects,) = self.expect(args, 1)
            objects = [str(o) for o in objects]
            if not self.locked:
                return "aoo", (object_paths(objects), dbus.ObjectPath("/"))
            prompt = self.new_prompt(lambda: object_paths(objects), object_paths([]))
            return "aoo", (object_paths([]), dbus.ObjectPath(prompt.path))
        if member == "Lock":
            (objects,) = self.expect(args, 1)
            self.set_locked(True)
            return "aoo", (object_paths([str(o) for o in objects]), dbus.ObjectPath("/"))
        if member == "GetSecrets":
            items, session = self.expect(args, 2)
            self.check_session(session)
            secrets = dbus.Dictionary({}, signature="o(oayays)")
            for path in items:
                item = self.item_at(str(path))
                if item is not None and not self.locked:
                    secrets[dbus.ObjectPath(item.path)] = self.encode(item, session)
            return "a{o(oayays)}", (secrets,)
        if member == "ReadAlias":
            (name,) = self.expect(args, 1)
            named = name == "default" and not self.no_default
            return "o", (dbus.ObjectPath(COLLECTION_PATH if named else "/"),)
        if member == "SetAlias":
            name, collection = self.expect(args, 2)
            if name != "default" or str(collection) not in (COLLECTION_PATH, "/"):
                raise CallError(NOT_SUPPORTED, "only the alias default of the one collection")
            return "", ()
        if member == "CreateCollection":
            self.expect(args, 2)
            # One collection only: every alias asked for is that one. Without a default
            # one, it is made once the owner has chosen its password (a prompt).
            if self.no_default:
                def made():
                    self.no_default = False
                    return dbus.ObjectPath(COLLECTION_PATH)
                prompt = self.new_prompt(made, dbus.ObjectPath("/"))
                return "oo", (dbus.ObjectPath("/"), dbus.ObjectPath(prompt.path))
            return "oo", (dbus.ObjectPath(COLLECTION_PATH), dbus.ObjectPath("/"))
        raise CallError(UNKNOWN_METHOD, "no method %s on the service" % member)

    def collection_call(self, connection, message, member, args, _):
        if member == "SearchItems":
            (attributes,) = self.expect(args, 1)
            return "ao", (object_paths([item.path for item in self.matching(attributes)]),)
        if member == "CreateItem":
            properties, secret, replace = self.expect(args, 3)
            self.check_session(secret[0])
            if self.locked:
                prompt = self.locked_write(member, lambda: self.create(properties, secret, replace),
                                           dbus.ObjectPath("/"))
                return "oo", (dbus.ObjectPath("/"), dbus.ObjectPath(prompt.path))
            return "oo", (self.create(properties, secret, replace), dbus.ObjectPath("/"))
        if member == "Delete":
            raise CallError(NOT_SUPPORTED, "the collection stays")
        raise CallError(UNKNOWN_METHOD, "no method %s on the collection" % member)

    def create(self, properties, secret, replace):
        """Stores the item (replacing the one whose attributes are the same when asked
        to) and answers its path."""
        attributes = {str(k): str(v) for k, v in properties.get(ITEM_IFACE + ".Attributes", {}).items()}
        label = str(properties.get(ITEM_IFACE + ".Label", ""))
        value, content_type = bytes(secret[2]), str(secret[3])
        item = None
        if replace:
            item = next((i for i in self.items if i.attributes == attributes), None)
        if item is None:
            item = Item(self.next_item, attributes, label, content_type, value, now(), now())
            self.next_item += 1
            self.items.append(item)
            self.item_signal("ItemCreated", item)
        else:
            item.label, item.content_type, item.secret, item.modified = label, content_type, value, now()
            self.item_signal("ItemChanged", item)
        self.save()
        return dbus.ObjectPath(item.path)

    def item_call(self, connection, message, member, args, item):
        if member == "GetSecret":
            (session,) = self.expect(args, 1)
            self.check_session(session)
            if self.locked:
                raise CallError(IS_LOCKED, "the item is locked")
            return "(oayays)", (self.encode(item, session),)
        if member == "SetSecret":
            (secret,) = self.expect(args, 1)
            self.check_session(secret[0])
            if self.locked:
                raise CallError(IS_LOCKED, "the item is locked")
            item.secret, item.content_type, item.modified = bytes(secret[2]), str(secret[3]), now()
            self.item_signal("ItemChanged", item)
            self.save()
            return "", ()
        if member == "Delete":
            if self.locked:
                prompt = self.locked_write(member, lambda: self.delete(item), dbus.String(""))
                return "o", (dbus.ObjectPath(prompt.path),)
            self.delete(item)
            return "o", (dbus.ObjectPath("/"),)
        raise CallError(UNKNOWN_METHOD, "no method %s on an item" % member)

    def delete(self, item):
        if item in self.items:
            self.items.remove(item)
            self.item_signal("ItemDeleted", item)
            self.save()
        return dbus.String("")

    def session_call(self, connection, message, member, args, path):
        if member == "Close":
            self.sessions.discard(path)
            return "", ()
        raise CallError(UNKNOWN_METHOD, "no method %s on a session" % member)

    def check_session(self, session):
        if str(session) not in self.sessions:
            raise CallError(NO_SESSION, "no such session")

    @staticmethod
    def encode(item, session):
        return dbus.Struct((dbus.ObjectPath(session), dbus.ByteArray(b""), dbus.ByteArray(item.secret),
                            dbus.String(item.content_type)), signature="oayays")

    # ---- prompts

    def locked_write(self, member, accept, dismissed_result):
        """A write to the locked collection is refused, as gnome-keyring refuses it; with
        the fault "prompt" it waits for a prompt instead."""
        if self.faults.get(member) != "prompt":
            raise CallError(IS_LOCKED, "the collection is locked")
        return self.new_prompt(accept, dismissed_result)

    def new_prompt(self, accept, dismissed_result):
        prompt = Prompt(self.next_prompt, accept, dismissed_result)
        self.next_prompt += 1
        self.prompts[prompt.path] = prompt
        return prompt

    def prompt_call(self, connection, message, member, args, prompt):
        if member == "Prompt":
            answer = self.prompt_answer
            if answer == "exit":
                os._exit(0)
            connection.send_message(dbus.lowlevel.MethodReturnMessage(message))
            if answer in ("accept", "dismiss"):
                self.settle(connection, prompt, answer)
            elif prompt not in self.shown:
                self.shown.append(prompt)
            return None
        if member == "Dismiss":
            if self.prompt_answer == "hang":
                self.held.append(message)
                return None
            connection.send_message(dbus.lowlevel.MethodReturnMessage(message))
            self.complete(connection, prompt, True, prompt.dismissed_result)
            return None
        raise CallError(UNKNOWN_METHOD, "no method %s on a prompt" % member)

    def settle(self, connection, prompt, answer):
        """The owner's answer: "accept" unlocks and does what waited for it."""
        if answer == "accept":
            self.set_locked(False)
            self.complete(connection, prompt, False, prompt.accept())
        else:
            self.complete(connection, prompt, True, prompt.dismissed_result)

    def complete(self, connection, prompt, dismissed, result):
        self.prompts.pop(prompt.path, None)
        if prompt in self.shown:
            self.shown.remove(prompt)
        signal = dbus.lowlevel.SignalMessage(prompt.path, PROMPT_IFACE, "Completed")
        # The result is sent in a variant whatever its type.
        signal.append(dbus.Boolean(dismissed), result, signature="bv")
        connection.send_message(signal)

    # ---- properties

    def properties_of(self, kind, item):
        if kind == "service":
            return SERVICE_IFACE, {"Collections": object_paths([COLLECTION_PATH])}
        if kind == "collection":
            return COLLECTION_IFACE, {
                "Items": object_paths([i.path for i in self.items]),
                "Label": dbus.String(self.collection_label),
                "Locked": dbus.Boolean(self.locked),
                "Created": dbus.UInt64(self.collection_created),
                "Modified": dbus.UInt64(self.collection_modified),
            }
        if kind == "item":
            return ITEM_IFACE, {
                "Locked": dbus.Boolean(self.locked),
                "Attributes": dbus.Dictionary(item.attributes, signature="ss"),
                "Label": dbus.String(item.label),
                "Created": dbus.UInt64(item.created),
                "Modified": dbus.UInt64(item.modified),
            }
        return None, {}

    def properties_call(self, kind, item, member, args):
        interface, properties = self.properties_of(kind, item)
        if member == "GetAll":
            (asked,) = self.expect(args, 1)
            values = properties if asked in (interface, "") else {}
            return "a{sv}", (dbus.Dictionary(values, signature="sv"),)
        if member == "Get":
            asked, name = self.expect(args, 2)
            if asked not in (interface, "") or name not in properties:
                raise CallError(UNKNOWN_PROPERTY, "no property %s.%s" % (asked, name))
            return "v", (properties[name],)
        if member == "Set":
            asked, name, value = self.expect(args, 3)
            if asked != interface or name not in properties:
                raise CallError(UNKNOWN_PROPERTY, "no property %s.%s" % (asked, name))
            if kind == "item" and name == "Label":
                item.label = str(value)
            elif kind == "item" and name == "Attributes":
                item.attributes = {str(k): str(v) for k, v in value.items()}
            elif kind == "collection" and name == "Label":
                self.collection_label = str(value)
            else:
                raise CallError(READ_ONLY, "%s cannot be set" % name)
            if kind == "item":
                item.modified = now()
            self.save()
            return "", ()
        raise CallError(UNKNOWN_METHOD, "no method %s on the properties" % member)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="A Secret Service whose faults the test sets.")
    parser.add_argument("--state", help="the JSON file that keeps the items")
    parser.add_argument("--fault", action="append", default=[], metavar="MEMBER=ACTION")
    parser.add_argument("--locked", action="store_true", help="start with the collection locked")
    parser.add_argument("--prompt", default="dismiss", choices=PROMPT_ANSWERS)
    options = parser.parse_args(argv)
    faults = {}
    for fault in options.fault:
        member, _, action = fault.partition("=")
        if not member or action not in FAULT_ACTIONS:
            parser.error("a fault is MEMBER=ACTION with ACTION one of %s: %s" % (", ".join(FAULT_ACTIONS[1:]), fault))
        if action:
            faults[member] = action
    return options, faults


def main(argv):
    options, faults = parse_arguments(argv)
    DBusGMainLoop(set_as_default=True)
    try:
        bus = dbus.SessionBus()
        owned = bus.request_name(BUS_NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    except dbus.DBusException as e:
        print("secretstandin: no session bus: %s" % e.get_dbus_message(), file=sys.stderr)
        return 2
    if owned not in (dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER, dbus.bus.REQUEST_NAME_REPLY_ALREADY_OWNER):
        print("secretstandin: %s is taken" % BUS_NAME, file=sys.stderr)
        return 2
    standin = StandIn(options.state, faults, options.locked, options.prompt)
    standin.connection = bus
    bus.add_message_filter(standin.on_message)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
