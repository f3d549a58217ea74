/*
 * Converts one gateway answer into the journal's Call record: offer, step, timing, HTTP status,
 * and an outcome with the platform's code and words. An answer that could not be read takes its
 * outcome from the kind of trouble; a readable one maps the gateway's outcome one to one.
 */
#include "journal/applycall.h"

#include "apply/gateway.h"
#include "platformanswer.h"

namespace journal {

Call call_of(const gateway::Answer &answer, Step step, const QString &offerId, const QString &title, qint64 sentMs,
             qint64 durationMs, bool stopped)
{
    Call call;
    call.offerId = offerId;
    call.title = title;
    call.step = step;
    call.sentMs = sentMs;
    call.durationMs = durationMs;
    // The status is recorded only when a response came back; otherwise it is 0.
    call.httpStatus = answer.response.ok ? answer.response.status : 0;
    // An unreadable answer keeps the reason text, and code stays at its default.
    if (!answer.reading.ok()) {
        // What the run made of an answer it could not read as the gateway's.
        const platformanswer::Trouble &trouble = answer.reading.failure();
        call.words = trouble.reason;
        switch (trouble.kind) {
        case platformanswer::Kind::NoAnswer:
            call.outcome = Outcome::NoAnswer;
            // No answer forces status 0, whatever the response held.
            call.httpStatus = 0;
            // A stop during the wait replaces the reason with a fixed phrase saying the apply was
            // stopped without an answer.
            if (stopped)
                call.words = QStringLiteral("申请中止，没有等到回应");
            break;
        case platformanswer::Kind::ServerFault:
            call.outcome = Outcome::ServerError;
            break;
        case platformanswer::Kind::Verification:
            call.outcome = Outcome::PlatformStop;
            // The verification page's reason is replaced by a fixed phrase.
            call.words = QStringLiteral("回应是平台的验证页面");
            break;
        case platformanswer::Kind::LoginPage:
            call.outcome = Outcome::SessionGone;
            break;
        // Empty and unreadable answers record the same outcome.
        case platformanswer::Kind::Empty:
        case platformanswer::Kind::Unreadable:
            call.outcome = Outcome::Unreadable;
            break;
        }
        return call;
    }
    // A readable answer brings the platform's own code and words.
    const gateway::Reading &reading = *answer.reading;
    call.code = reading.code;
    call.words = reading.words;
    switch (reading.outcome) {
    case gateway::Outcome::Success:
        call.outcome = Outcome::Success;
        break;
    case gateway::Outcome::Refused:
        call.outcome = Outcome::Refused;
        break;
    case gateway::Outcome::SessionGone:
        call.outcome = Outcome::SessionGone;
        break;
    case gateway::Outcome::PlatformStop:
        call.outcome = Outcome::PlatformStop;
        break;
    case gateway::Outcome::Other:
        call.outcome = Outcome::Other;
        break;
    case gateway::Outcome::Unreadable:
        call.outcome = Outcome::Unreadable;
        break;
    }
    return call;
}

} // namespace journal
