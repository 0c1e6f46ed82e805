#pragma once

#include <QStringList>

#include <sys/types.h>

// A program the test starts and ends by its pid.
//
// Started with posix_spawn rather than QProcess: QProcess starts its child in a way that leaves
// ThreadSanitizer blind to this process's threads from then on.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // argv[0] is looked up in PATH. The environment is this process's with changes: "NAME=value"
    // sets a variable, "NAME" removes it. The output goes to out and err (-1: this process's).
    // The child is ended by the kernel should the test die first.
    bool start(const QStringList& argv, const QStringList& changes = {}, int out = -1,
               int err = -1);
    bool running();
    // SIGTERM, and SIGKILL when that has not ended it after a few seconds.
    void stop();

private:
    pid_t pid_ = -1;
};
