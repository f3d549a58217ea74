#pragma once

#include <QDate>
#include <QString>

// The journal of application runs: history.sqlite in the account's folder,
// beside config.ini and cookie.txt. It records every run (where it was started
// from, how many offers it was given and tried, how it ended) and every
// gateway call of a run (the offer, the step, what came of it and what the
// platform said), so that the user can see what was done on the account, and
// so that a run knows how many of the day's applications earlier runs used.
// It never holds a cookie's value, a token or a signature.
namespace journal {

// The journal's file name, in the account's folder.
extern const QString kFileName;

// The platform takes this many applications a day and account.
constexpr int kDailyLimit = 15;

// Where a run was started from.
enum class Origin : int {
    Window,     // "开始申请"
    RowMenu,    // the offer table's "申请此项"
    CommandLine // quorbel-cli apply
};

// The two gateway calls made for an offer.
enum class Step : int {
    FollowShop, // follow the offer's shop
    Apply       // apply for the offer
};

// What came of one gateway call, as the run judged it.
enum class Outcome : int {
    Success,      // the gateway said SUCCESS
    Refused,      // refused by the platform's rules ("apply check fail": the day's limit, or applied before)
    SessionGone,  // the session or its token was no longer valid
    PlatformStop, // the platform asked to verify or to slow down
    Other,        // another answer of the gateway: a business refusal, an unknown code
    Unreadable,   // no answer of the gateway at all (empty, cut short, another page)
    ServerError,  // HTTP 500 or above
    NoAnswer      // no answer: no connection, a time limit, or the run was stopped while it waited
};

// How a run ended.
enum class Ending : int {
    Done,         // it went through its list
    DayLimit,     // the day's applications were used up: the rest of its list was left
    PlatformStop, // the platform asked to verify or to slow down
    SessionGone,  // the session was gone (or cookie.txt could not be used)
    Interrupted   // stopped or killed before its end
};

// The words stored for each value (plain ASCII, readable with the sqlite3
// program), and those the user reads.
QString key(Origin origin);
QString key(Step step);
QString key(Outcome outcome);
QString key(Ending ending);
QString label(Origin origin);
QString label(Step step);
QString label(Outcome outcome);
QString label(Ending ending);
// A stored word back to its value; false for a word this version does not know.
bool from_key(const QString &word, Origin *origin);
bool from_key(const QString &word, Step *step);
bool from_key(const QString &word, Outcome *outcome);
bool from_key(const QString &word, Ending *ending);

// One gateway call of a run, as the journal keeps it.
struct Call
{
    QString offerId;
    QString title;
    Step step = Step::Apply;
    Outcome outcome = Outcome::NoAnswer;
    QString code;       // the gateway's code ("FAIL_SYS_SESSION_EXPIRED"); empty when it gave none
    QString words;      // the platform's words ("Session过期"), or why there was no answer
    int httpStatus = 0; // 0 when no answer came
    qint64 sentMs = 0;  // when the call was sent, milliseconds since 1970 (UTC)
    qint64 durationMs = 0;
};

// The platform's day is China's (UTC+8, no daylight saving), wherever the
// computer is and whatever its time zone says.
constexpr qint64 kChinaOffsetMs = 8LL * 3600 * 1000;
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// The platform's date at a moment (milliseconds since 1970, UTC).
QDate china_date(qint64 utcMs);
// The moment a platform date begins (its midnight in China), in milliseconds since 1970.
qint64 china_day_start(const QDate &date);

// Milliseconds since 1970, UTC: the journal's clock unless a test gives another.
qint64 system_now();

// A moment as the user reads it: local time to the second ("2026-12-16 10:15:03").
QString local_time_text(qint64 utcMs);

} // namespace journal
