#pragma once

#include <optional>

#include <QByteArray>

// Where the user's PulseAudio server listens, found without making anything.
//
// Given no server, libpulse makes up its own list of places to try, and making that list creates
// the user's runtime folder for PulseAudio when it is missing: $XDG_RUNTIME_DIR/pulse or, without
// XDG_RUNTIME_DIR, ~/.config/pulse/<machine id>-runtime and a /tmp/pulse-* folder it points to.
// So the sound connects only to a server named here: the one PULSE_SERVER names, else a socket
// that is already there, in the user's runtime folder (as libpulse finds it) or the system-wide
// one. A server named only in client.conf or on the X root window is not looked for.
//
// Nothing when there is no server to be found: the sound stays silent.
std::optional<QByteArray> soundServer();
