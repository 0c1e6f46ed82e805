#pragma once

#include <QByteArray>

class QString;

// Works around: while the application object is made, Qt looks for flatpak's marker in the
// runtime directory (for the platform theme and the ibus input context), and with XDG_RUNTIME_DIR
// unset it creates runtime-$USER in the temporary folder to look in; seen in Qt 6.4 and 6.8.
// Delete when: Qt looks for the marker without creating a directory (or only inside flatpak), or
// every supported desktop sets XDG_RUNTIME_DIR.
// Proven by: tests/e2e/test_no_files.py
//
// Flatpak always sets the variable, so outside it the temporary folder is, meanwhile, one in which
// nothing can be made: Qt finds no runtime directory, which gives the same answer, and nothing is
// created. Make one just before the application object and call restore() right after it.
class NoRuntimeDirectoryMade
{
public:
    NoRuntimeDirectoryMade();
    ~NoRuntimeDirectoryMade();
    NoRuntimeDirectoryMade(const NoRuntimeDirectoryMade&) = delete;
    NoRuntimeDirectoryMade& operator=(const NoRuntimeDirectoryMade&) = delete;

    void restore();
    // Qt's message that it could not make the directory there, which the program need not show.
    static bool isComplaint(const QString& message);

private:
    bool active_;
    bool tmpdirSet_;
    QByteArray tmpdir_;
};
