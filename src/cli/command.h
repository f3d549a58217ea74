#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;

namespace cli {

class Interrupt;
class Output;

// What the program's exit status says; the same for every command.
enum Exit {
    Ok = 0,
    LoggedOut = 1,    // no saved session, or the account page says it has expired
    Failed = 2,       // no answer, a time limit, a server error, an unreadable file
    Usage = 64,       // the command line is wrong
    Interrupted = 130 // stopped by Ctrl+C (SIGINT) or SIGTERM: the call in flight given up, no further one
};

// What a command works with besides its options.
struct Context
{
    Output &out;
    Interrupt &interrupt;
};

// One command of the program: its name and description for the help, its
// options, and what it does. The program adds the options every command
// has (--dir, --verbose, --help) and dispatches by name.
class Command
{
public:
    virtual ~Command() = default;

    virtual QString name() const = 0;
    // One line for the program's list of commands.
    virtual QString summary() const = 0;
    // What the command does, for its own help.
    virtual QString description() const = 0;
    virtual QList<QCommandLineOption> options() const { return {}; }
    // Takes the parsed values before anything is done; false, with one line
    // in `error`, when they are not usable.
    virtual bool read_options(const QCommandLineParser &parser, QString *error) = 0;
    // Does the command; returns the exit status.
    virtual int execute(Context &context) = 0;
};

} // namespace cli
