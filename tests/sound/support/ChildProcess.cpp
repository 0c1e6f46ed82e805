#include "ChildProcess.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QFile>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestClock.h"

extern char** environ;

using namespace std::chrono_literals;

namespace {

std::vector<std::string> changedEnvironment(const QStringList& changes)
{
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> changed;
    for (const QString& change : changes)
        changed.push_back(QFile::encodeName(change).toStdString());
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        bool replaced = false;
        for (const std::string& change : changed)
            replaced = replaced || nameOf(change) == nameOf(entry);
        if (!replaced)
            variables.push_back(entry);
    }
    for (const std::string& change : changed)
        if (change.find('=') != std::string::npos)
            variables.push_back(change);
    return variables;
}

} // namespace

bool ChildProcess::start(const QStringList& argv, const QStringList& changes, int out, int err)
{
    // setpriv asks the kernel to end the child with this process, then becomes the program.
    std::vector<std::string> arguments{"setpriv", "--pdeathsig", "TERM"};
    for (const QString& argument : argv)
        arguments.push_back(QFile::encodeName(argument).toStdString());
    std::vector<std::string> variables = changedEnvironment(changes);
    std::vector<char*> args;
    for (std::string& argument : arguments)
        args.push_back(argument.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        pid_ = -1;
    return spawned == 0;
}

bool ChildProcess::running()
{
    if (pid_ <= 0)
        return false;
    if (waitpid(pid_, nullptr, WNOHANG) == 0)
        return true;
    pid_ = -1;
    return false;
}

void ChildProcess::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    for (const Clock::time_point until = Clock::now() + 5s; Clock::now() < until;) {
        if (waitpid(pid_, nullptr, WNOHANG) != 0) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}
