#include "journal/applycall.h"

#include "apply/gateway.h"
#include "serverfault.h"
#include "verification.h"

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
    if (answer.status != gateway::Answer::Status::Answered) {
        call.outcome = Outcome::NoAnswer;
        call.words = stopped ? QStringLiteral("申请中止，没有等到回应") : answer.error;
        return call;
    }
    call.httpStatus = answer.httpStatus;
    if (serverfault::is_server_error(answer.httpStatus)) {
        call.outcome = Outcome::ServerError;
        call.words = QStringLiteral("服务器出错（HTTP %1）").arg(answer.httpStatus);
        return call;
    }
    const gateway::Reading &reading = answer.reading;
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
        // The verification page in the answer's place is the platform's risk control.
        if (verification::in_answer(answer.response)) {
            call.outcome = Outcome::PlatformStop;
            call.words = QStringLiteral("回应是平台的验证页面");
        } else {
            call.outcome = Outcome::Unreadable;
            call.words = QStringLiteral("平台的回应无法识别");
        }
        break;
    }
    return call;
}

} // namespace journal
