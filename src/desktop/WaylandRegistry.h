#pragma once

#include <QStringList>

// The names of the globals in the compositor's registry, on a connection of its own, which is
// closed again; empty without a compositor or when the compositor handed over a socket.
QStringList ListWaylandGlobals();
