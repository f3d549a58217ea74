#include "apply/applyproduct.h"

#include "journal/applycall.h"
#include "journal/runjournal.h"
#include "net/httpclient.h"
#include "platform.h"
#include "platformanswer.h"
#include "session/cookiefile.h"
#include "textdisplay.h"

#include <QDir>
#include <QElapsedTimer>

using platformanswer::Kind;

namespace {

// What a run says, in the order it may say it.
const QString kFollowStart = QStringLiteral("\n开始收藏店铺任务");
const QString kFollowDone = QStringLiteral("    完成\n");
const QString kFollowNotDone = QStringLiteral("    未完成任务，请检查状态\n");
const QString kApplyStart = QStringLiteral("\n开始申请试用商品： %1");
const QString kApplied = QStringLiteral("    申请成功，请等待开奖！");
const QString kRefused = QStringLiteral("    申请失败") + QStringLiteral("已达到今日申请上限或该商品已申请过！");
const QString kSessionGone = QStringLiteral("    身份信息已失效，请重新登陆！");
const QString kLimitReached = QStringLiteral("\n今日已达到申请上限，请明天再试！");
// A failed platform is not an expired session: named with its status. Nor is
// an answer that is no gateway answer at all (empty, cut short, another page).
const QString kFollowUnfinished = QStringLiteral("    收藏店铺未完成：%1\n");
const QString kApplyUnfinished = QStringLiteral("    申请未完成：%1");
// The platform's risk control: its words, what to do, and the end of the run.
const QString kVerify = QStringLiteral("    平台要求验证：%1。请在浏览器中打开 %2 完成验证后再申请");
const QString kPause =
    QStringLiteral("    平台要求暂停申请：%1。请过一段时间再申请，或先在浏览器中打开淘宝看看是否需要验证");
const QString kStopped = QStringLiteral("\n申请已停止：平台要求验证或暂停，本次还有 %1 个商品未申请");

// The platform's words as a log line quotes them: one line, never too long.
QString words(const gateway::Reading &reading) { return textdisplay::shown_excerpt(reading.words, 200); }

// The verification page in the answer's place, as the gateway would have said it.
gateway::Reading verification_stop(const platformanswer::Trouble &trouble)
{
    gateway::Reading reading;
    reading.outcome = gateway::Outcome::PlatformStop;
    reading.words = QStringLiteral("回应是平台的验证页面");
    reading.verifyAddress = trouble.verifyAddress.isEmpty() ? QStringLiteral("淘宝网页") : trouble.verifyAddress;
    return reading;
}

} // namespace

ApplyProduct::ApplyProduct(const QVector<ApplyEntry> &apply_list) : QThread(nullptr), apply_list(apply_list) {}

void ApplyProduct::set_journal(journal::Origin origin, bool ignoreHistory)
{
    m_origin = origin;
    m_ignoreHistory = ignoreHistory;
}

void ApplyProduct::name_unsent(const QStringList &names, const QStringList &overLimit)
{
    for (const QString &line : m_unsent.lines(names, overLimit))
        emit singal_apply(line);
}

void ApplyProduct::stop(const QString &reason)
{
    const QString text = QStringLiteral("申请已停止：%1").arg(reason);
    emit singal_apply(text);
    emit singal_stopped(text);
    m_stopped = true;
}

std::optional<gateway::Answer> ApplyProduct::call(gateway::Caller &caller, const gateway::CallKind &kind,
                                                  const QString &product_id)
{
    const qint64 sent = m_journal->now();
    QElapsedTimer took;
    took.start();
    Result<gateway::Answer> answer = caller.call(kind, product_id);
    if (!answer.ok()) {
        stop(answer.failure().with_advice(QString()));
        return std::nullopt;
    }
    name_unsent(answer->unsent, answer->overLimit);
    m_journal->record(
        journal::call_of(*answer, &kind == &gateway::kFollowShop ? journal::Step::FollowShop : journal::Step::Apply,
                         product_id, m_currentTitle, sent, took.elapsed(), isInterruptionRequested()));
    return std::move(answer).value();
}

void ApplyProduct::platform_stop(const gateway::Reading &reading, int left)
{
    const QString said = reading.verifyAddress.isEmpty() ? kPause.arg(words(reading))
                                                         : kVerify.arg(words(reading), reading.verifyAddress);
    emit singal_apply(said);
    m_summary.notTried = left;
    m_summary.verifyAddress = reading.verifyAddress;
    // On the last offer nothing is left to say so of.
    m_summary.platformStop = left > 0 ? kStopped.arg(left) : said.trimmed();
    if (left > 0)
        emit singal_apply(m_summary.platformStop);
}

bool ApplyProduct::focus_shop(gateway::Caller &caller, const QString &product_id)
{
    emit singal_apply(kFollowStart);
    const std::optional<gateway::Answer> answer = call(caller, gateway::kFollowShop, product_id);
    if (!answer)
        return false;
    if (!answer->reading.ok()) {
        // The application is made all the same, but after the platform's risk control.
        const platformanswer::Trouble &trouble = answer->reading.failure();
        switch (trouble.kind) {
        case Kind::NoAnswer:
            if (!isInterruptionRequested())
                emit singal_apply(QStringLiteral("    收藏店铺没有得到回应：%1\n").arg(trouble.message()));
            break;
        case Kind::Verification:
            platform_stop(verification_stop(trouble), m_left);
            return false;
        case Kind::Empty:
        case Kind::ServerFault:
        case Kind::LoginPage:
        case Kind::Unreadable:
            emit singal_apply(kFollowUnfinished.arg(trouble.message()));
            break;
        }
        return true;
    }
    const gateway::Reading &reading = *answer->reading;
    if (reading.outcome == gateway::Outcome::PlatformStop) {
        // Before the application: it would be held against the account too.
        platform_stop(reading, m_left);
        return false;
    }
    emit singal_apply(reading.outcome == gateway::Outcome::Success ? kFollowDone : kFollowNotDone);
    return true;
}

bool ApplyProduct::apply_product(gateway::Caller &caller, const QString &product_id, const QString &product_title)
{
    emit singal_apply(kApplyStart.arg(product_title));
    const std::optional<gateway::Answer> answer = call(caller, gateway::kApplication, product_id);
    if (!answer)
        return false;
    --m_left; // tried, whatever comes of it
    if (!answer->reading.ok()) {
        const platformanswer::Trouble &trouble = answer->reading.failure();
        switch (trouble.kind) {
        case Kind::NoAnswer:
            // No answer says nothing about the session: the next offer may get one.
            ++m_summary.unfinished;
            if (isInterruptionRequested())
                emit singal_unanswered(product_id, product_title);
            else
                emit singal_apply(QStringLiteral("    申请没有得到回应：%1").arg(trouble.message()));
            return true;
        case Kind::Verification:
            platform_stop(verification_stop(trouble), m_left);
            return false;
        case Kind::LoginPage:
            ++m_summary.sessionGone;
            emit singal_apply(kSessionGone);
            return true;
        case Kind::Empty:
        case Kind::ServerFault:
        case Kind::Unreadable:
            ++m_summary.unfinished;
            emit singal_apply(kApplyUnfinished.arg(trouble.message()));
            return true;
        }
    }
    const gateway::Reading &reading = *answer->reading;
    switch (reading.outcome) {
    case gateway::Outcome::Success:
        ++m_summary.applied;
        emit singal_apply(kApplied);
        break;
    case gateway::Outcome::Refused:
        ++m_summary.refused;
        emit singal_apply(kRefused);
        break;
    case gateway::Outcome::SessionGone:
        ++m_summary.sessionGone;
        emit singal_apply(kSessionGone + QStringLiteral("（%1）").arg(words(reading)));
        break;
    case gateway::Outcome::PlatformStop:
        platform_stop(reading, m_left);
        return false;
    case gateway::Outcome::Other:
    case gateway::Outcome::Unreadable: // told apart above: the reading holds a gateway answer
        ++m_summary.unfinished;
        emit singal_apply(kApplyUnfinished.arg(words(reading)));
        break;
    }
    return true;
}

void ApplyProduct::run()
{
    if (apply_list.isEmpty())
        return;
    // This run's record, on a connection of this thread's own, in the folder of cookie.txt.
    journal::RunJournal record(QDir::currentPath(), m_origin, int(apply_list.size()),
                               [this](const QString &line) { emit singal_journal(line); });
    m_journal = &record;
    run_list();
    if (isInterruptionRequested())
        record.end(journal::Ending::Interrupted);
    else if (!m_summary.platformStop.isEmpty())
        record.end(journal::Ending::PlatformStop);
    else if (m_stopped)
        record.end(journal::Ending::SessionGone);
    else if (m_dayLimit)
        record.end(journal::Ending::DayLimit);
    else
        record.end(m_summary.sessionGone > 0 ? journal::Ending::SessionGone : journal::Ending::Done);
    m_journal = nullptr;
}

void ApplyProduct::run_list()
{
    // The day's applications are the platform's, whichever run made them.
    const journal::Allowance allowance = m_journal->allowance(kRunLimit, !m_ignoreHistory);
    if (!allowance.line.isEmpty())
        emit singal_apply(allowance.line);
    if (allowance.allowed == 0) {
        m_dayLimit = true;
        return;
    }
    // Without a usable session file every call would fail: say so once.
    const Result<CookieMap> cookies = cookiefile::read(cookiefile::kFileName);
    if (!cookies.ok()) {
        stop(cookies.failure().with_advice(QString()));
        return;
    }
    // Made here, on the thread that uses it; one kept-alive connection for the run.
    net::HttpClient client(platform::worker_time_limit_ms(), platform::is_session_cookie);
    gateway::Caller caller(client);
    m_left = qMin(int(apply_list.size()), allowance.allowed);
    for (int position = 0; position < apply_list.size(); ++position) {
        if (position == allowance.allowed) {
            m_dayLimit = true;
            emit singal_apply(kLimitReached);
            return;
        }
        if (isInterruptionRequested())
            return; // the program is quitting
        const ApplyEntry &entry = apply_list.at(position);
        if (!gateway::is_product_id(entry.id)) {
            // It would be spliced into the call's data as it is.
            --m_left;
            emit singal_apply(QStringLiteral("\n跳过“%1”：商品 id“%2”无效，只能由字母和数字组成")
                                  .arg(textdisplay::shown_name(entry.title), textdisplay::shown_name(entry.id)));
            continue;
        }
        m_currentTitle = entry.title;
        if (!focus_shop(caller, entry.id) || isInterruptionRequested())
            return;
        if (!apply_product(caller, entry.id, entry.title))
            return;
    }
}
