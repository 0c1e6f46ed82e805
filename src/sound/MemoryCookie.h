#pragma once

typedef struct pa_context pa_context;

// Keeps libpulse from writing an authentication cookie into the user's home folder.
//
// libpulse sends the server a cookie read from $XDG_CONFIG_HOME/pulse/cookie (~/.config/pulse)
// or ~/.pulse-cookie and, when there is neither, makes one up and writes it to the first. Such a
// made-up cookie can open no server: the user's own lets the user in through its socket without
// one, as does a server that allows anyone, and a server that asks for a cookie does not know a
// new one. So when the user has none, the connection gets an empty one in memory instead, where
// libpulse may write what it likes. A cookie the user has, or names in PULSE_COOKIE, is used as
// before.
class MemoryCookie
{
public:
    MemoryCookie() = default;
    ~MemoryCookie();

    MemoryCookie(const MemoryCookie&) = delete;
    MemoryCookie& operator=(const MemoryCookie&) = delete;

    // Before the context connects. The cookie must outlive the connection's setup.
    void offerTo(pa_context* context);

private:
    int fd_ = -1;
};
