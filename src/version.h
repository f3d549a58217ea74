#pragma once

#include <QString>

// The program's version, as the build gives it (the project's version in
// CMakeLists.txt): one number for every window, the command line and the package.
namespace version {

QString number(); // "1.1"
QString shown();  // "Beta 1.1": as the title and the about window show it

} // namespace version
