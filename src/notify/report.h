#pragma once

#include "apply/applyproduct.h"

#include <QString>
#include <QStringList>

#include <optional>

struct NotifySettings;
namespace accountcheck {
struct Check;
}

// What the user hears when a run or an account check is over, wherever they
// hear it (a desktop notification, a push to the phone): a short title and a
// few lines saying what happened and what to do. It is made from counts and
// the program's own words only: never a cookie's value, a token, a signature,
// nor the query of the platform's verification address (which carries one).
namespace notify {

// What the user has to do now.
enum class Need {
    Nothing, // the run went through: applied, or refused by the platform's rules
    LogIn,   // the saved session is gone: log in again
    Verify,  // the platform asks to verify in a browser, or to pause
    Retry,   // the run did not get through (no answer, a server error, a failed fetch): look, and try later
};

struct Report
{
    QString title;     // one short line
    QStringList lines; // a few lines
    Need need = Need::Nothing;

    QString body() const { return lines.join(u'\n'); }
};

// How a run ended, as the one who started it saw it.
struct RunEnd
{
    RunSummary summary; // what became of the applications
    int offers = 0;     // offers handed to the run: 0 when there was none to apply for
    // Why the run did not start, or could not go on (the fetch failed,
    // cookie.txt cannot be used): the program's one line; empty when it ran.
    QString stopped;
    bool loggedOut = false; // that stop came from an expired session, or from none saved
    // Applications the platform took today for this account, over every run
    // of the day; nothing when it is not known.
    std::optional<int> todaySuccesses;
    QString folder; // the account folder, to tell two accounts apart
};

Report run_report(const RunEnd &end);
// The account check's outcome; `folder` as for a run.
Report check_report(const accountcheck::Check &result, const QString &folder);
// What "发送测试通知" sends.
Report test_report(const QString &folder);

// Whether the settings want the user told of this report.
bool worth_telling(const Report &report, const NotifySettings &settings);

// A verification address as a notification may show it: scheme, host and
// path, the query (where the platform puts its tokens) left out and marked
// "…"; empty for what is no https address.
QString shown_verify_address(const QString &address);

} // namespace notify
