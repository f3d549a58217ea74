#pragma once

#include <QString>

#include <optional>

class QUrl;

// What a gateway answer says. The gateway names its outcome by a code, the
// first entry of "ret" up to its first "::", and adds its own words after it:
// "SUCCESS::调用成功", "FAIL_SYS_TOKEN_EXOIRED::令牌过期" (the gateway's own
// spelling), "FAIL_BIZ_…::活动已结束". The words are shown to the user as the
// platform wrote them; the code decides what the program does.
namespace gateway {

enum class Outcome {
    Success,      // the code holds "SUCCESS"
    Refused,      // "apply check fail" under a code the table does not name: the day's limit, or applied before
    SessionGone,  // the session or its token is no longer valid
    PlatformStop, // the platform asks to verify or to slow down: no further call
    Other,        // any other answer of the gateway: a business refusal, an unknown code
    Unreadable,   // no answer of the gateway at all (empty, cut short, another page)
};

struct Reading
{
    Outcome outcome = Outcome::Unreadable;
    QString code;  // "FAIL_SYS_TOKEN_EXOIRED"
    QString words; // "令牌过期"; the code itself when the platform added none
    // For PlatformStop: the verification page's address from data.url when it
    // is an https address of the gateway's own site, else empty.
    QString verifyAddress;
    // A token code: the answer may set a fresh token to sign the call again with.
    bool staleToken = false;
};

// What the gateway's code table says of a code that is no success: the
// session gone, or a stop; nothing for a code it does not name. Such a code
// decides, whatever else the answer holds.
std::optional<Outcome> outcome_of_code(const QString &code);

// Reads a gateway answer (JSONP or bare JSON) of a call made to `calledUrl`.
Reading read_answer(const QString &text, const QUrl &calledUrl);

} // namespace gateway
