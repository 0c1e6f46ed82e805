#!/usr/bin/python3
"""Accessibility-tree reader, run by session.py inside an E2E session.

It runs as the same user as the program under test, with the session's
DISPLAY and DBUS_SESSION_BUS_ADDRESS, and talks JSON lines on stdin/stdout:

    {"op": "find", "crit": {...}, "reuse": false}
                                   -> {"ok": true, "nodes": [node, ...]}
    {"op": "dump"}                 -> {"ok": true, "tree": "..."}

A node is a dict: app, role, name, description, text (Text interface only),
extents [x, y, w, h] in screen coordinates, states, path (child indexes).
With "reuse", the objects that matched the same criteria last time are
re-checked instead of walking the whole tree (for polling one widget), and
only app, role, name, path and text are returned.

libatspi binds to one accessibility bus per process, which is why this is a
separate process per session rather than code inside the test process.
"""
import json
import re
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)

# Qt answers every property call over D-Bus; a stale client-side cache would
# hide text changes, so caching is switched off per application.
_CACHE_OFF = getattr(Atspi.Cache, "NONE", 0)


def _safe(fn, default=None):
    try:
        return fn()
    except Exception:  # the object may vanish between calls
        return default


def _text_of(acc):
    # get_text_iface is deprecated but one cheap call; get_interfaces costs
    # several milliseconds against Qt.
    if _safe(acc.get_text_iface) is None:
        return None
    return _safe(lambda: Atspi.Text.get_text(acc, 0, -1))


# Roles are reported in one spelling whatever libatspi's version calls them: at-spi2-core 2.50
# renamed "push button" to "button" (the role itself, ATSPI_ROLE_PUSH_BUTTON, is the same).
# Criteria may use either spelling.
_ROLE_SPELLING = {"button": "push button"}


def _role_name(acc):
    role = _safe(acc.get_role)
    if role is None:
        return ""
    name = Atspi.role_get_name(role)
    return _ROLE_SPELLING.get(name, name)


def _node(acc, app_name, path, light=False):
    node = {
        "app": app_name,
        "role": _role_name(acc),
        "name": _safe(acc.get_name, "") or "",
        "path": path,
        "text": _text_of(acc),
    }
    if not light:
        ext = _safe(lambda: acc.get_extents(Atspi.CoordType.SCREEN))
        states = _safe(lambda: acc.get_state_set().get_states(), [])
        node["description"] = _safe(acc.get_description, "") or ""
        node["extents"] = [ext.x, ext.y, ext.width, ext.height] if ext else None
        node["states"] = sorted(s.value_nick for s in states)
    return node


# Each property read is a D-Bus round trip to the program, so criteria are
# checked one at a time, cheapest first, and stop at the first mismatch.
_GETTERS = [
    ("app", None),
    ("role", _role_name),
    ("name", lambda a: _safe(a.get_name, "") or ""),
    ("description", lambda a: _safe(a.get_description, "") or ""),
]


def _matches(acc, app_name, crit):
    for key, getter in _GETTERS:
        want, want_re = crit.get(key), crit.get(key + "_re")
        if want is None and want_re is None:
            continue
        value = app_name if getter is None else getter(acc)
        if want is not None and value != want:
            return False
        if want_re is not None and not re.search(want_re, value):
            return False
    return True


def _walk(acc, app_name, path, out, depth=0):
    out.append((acc, app_name, path))
    if depth > 40:
        return
    count = _safe(acc.get_child_count, 0)
    for i in range(count):
        child = _safe(lambda: acc.get_child_at_index(i))
        if child is not None:
            _walk(child, app_name, path + [i], out, depth + 1)


def _all_nodes(app_filter=None):
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(_safe(desktop.get_child_count, 0)):
        app = _safe(lambda: desktop.get_child_at_index(i))
        if app is None:
            continue
        _safe(lambda: app.set_cache_mask(_CACHE_OFF))
        app_name = _safe(app.get_name, "") or ""
        if app_filter is None or app_filter == app_name:
            _walk(app, app_name, [i], out)
    return out


# Last matches per criteria, for polling the same widgets without a walk.
_last = {}


def find(crit, reuse=False):
    if "role" in crit:
        crit = dict(crit, role=_ROLE_SPELLING.get(crit["role"], crit["role"]))
    key = json.dumps(crit, sort_keys=True)
    if reuse and _last.get(key):
        hits = _last[key]
        if all(_matches(acc, app_name, crit) for acc, app_name, _ in hits):
            light = not crit.get("states")
            nodes = [_node(acc, app_name, path, light) for acc, app_name, path in hits]
            if all(n["role"] for n in nodes):  # a vanished object has no role
                return _filter_states(nodes, crit)
    hits = [h for h in _all_nodes(crit.get("app")) if _matches(h[0], h[1], crit)]
    _last[key] = hits
    return _filter_states([_node(acc, app_name, path) for acc, app_name, path in hits], crit)


def _filter_states(nodes, crit):
    states = crit.get("states") or []
    return [n for n in nodes if all(s in n["states"] for s in states)]


def dump():
    lines = []
    for acc, app_name, path in _all_nodes():
        n = _node(acc, app_name, path)
        lines.append("%s%s name=%r description=%r text=%r extents=%s states=%s" % (
            "  " * (len(path) - 1), n["role"], n["name"], n["description"],
            n["text"], n["extents"], ",".join(n["states"])))
    return "\n".join(lines)


def main():
    for line in sys.stdin:
        try:
            req = json.loads(line)
            if req["op"] == "find":
                reply = {"ok": True,
                         "nodes": find(req.get("crit", {}), bool(req.get("reuse")))}
            elif req["op"] == "dump":
                reply = {"ok": True, "tree": dump()}
            else:
                reply = {"ok": False, "error": "unknown op %r" % req["op"]}
        except Exception as exc:  # reported to the caller, the reader stays up
            reply = {"ok": False, "error": "%s: %s" % (type(exc).__name__, exc)}
        sys.stdout.write(json.dumps(reply, ensure_ascii=False) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
