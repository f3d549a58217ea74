#pragma once

#include <QString>

#include <functional>

// The command-line program: one QCoreApplication, no widget and no display,
// the window's core underneath.
namespace cli {

// Runs the program with its arguments and returns its exit status.
// `prepare`, when given, runs once the application object exists and the
// folder of -C is entered (`folderGiven`), before any command; the demo
// program points the platform at the simulator there, and enters a folder of
// its own when none was given. It returns false with one line in `error`
// when it cannot.
int run(int argc, char *argv[], const std::function<bool(bool folderGiven, QString *error)> &prepare = {});

} // namespace cli
