#pragma once

// Works around: while the application object is made, Qt looks for flatpak's marker in the
// runtime directory (for the platform theme and the ibus input context), and with XDG_RUNTIME_DIR
// unset it creates runtime-$USER in the temporary folder to look in; seen in Qt 6.4 and 6.8.
// Delete when: Qt looks for the marker without creating a directory (or only inside flatpak), or
// every supported desktop sets XDG_RUNTIME_DIR.
// Proven by: tests/e2e/test_no_files.py
//
// Flatpak always sets the variable, so outside it the temporary folder is, while the application
// object is made, one in which nothing can be made: Qt finds no runtime directory, which gives the
// same answer, and nothing is created. Qt's complaint that it could not make the directory there
// is not shown. Call before the application object; it puts TMPDIR back itself once Qt's platform
// stands.
void MakeNoRuntimeDirectoryAtStart();
