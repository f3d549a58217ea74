// quorbel-cli: the account check, the fetch and the application run from a
// terminal or a timer, on the window's core. It talks to the real platform only.

#include "cli/program.h"

int main(int argc, char *argv[]) { return cli::run(argc, argv); }
