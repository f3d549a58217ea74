#include "apply/applyproduct.h"

#include "net/httpclient.h"
#include "platform.h"
#include "serverfault.h"
#include "session/cookiefile.h"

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
const QString kUnrecognised = QStringLiteral("平台的回应无法识别，请稍后重试");

// The platform's answers are only searched for these words, letter case counting.
const QString kSuccess = QStringLiteral("SUCCESS");
const QString kCheckFail = QStringLiteral("apply check fail");

} // namespace

ApplyProduct::ApplyProduct(const QVector<ApplyEntry> &apply_list) : QThread(nullptr), apply_list(apply_list) {}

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
}

std::optional<gateway::Answer> ApplyProduct::call(net::HttpClient &client, const gateway::CallKind &kind,
                                                  const QString &product_id)
{
    gateway::Answer answer = gateway::call_gateway(client, kind.api, kind.callback, kind.data(product_id));
    name_unsent(answer.unsent, answer.overLimit);
    if (answer.status == gateway::Answer::Status::NoCookies) {
        stop(answer.error);
        return std::nullopt;
    }
    return answer;
}

bool ApplyProduct::focus_shop(net::HttpClient &client, const QString &product_id)
{
    emit singal_apply(kFollowStart);
    const std::optional<gateway::Answer> answer = call(client, gateway::kFollowShop, product_id);
    if (!answer)
        return false;
    if (answer->status == gateway::Answer::Status::NoAnswer) {
        // The application is made all the same.
        if (!isInterruptionRequested())
            emit singal_apply(QStringLiteral("    收藏店铺没有得到回应：%1\n").arg(answer->error));
    } else if (serverfault::is_server_error(answer->httpStatus)) {
        emit singal_apply(kFollowUnfinished.arg(serverfault::cause(answer->httpStatus)));
    } else if (!gateway::is_gateway_answer(answer->text)) {
        emit singal_apply(kFollowUnfinished.arg(kUnrecognised));
    } else {
        emit singal_apply(answer->text.contains(kSuccess) ? kFollowDone : kFollowNotDone);
    }
    return true;
}

bool ApplyProduct::apply_product(net::HttpClient &client, const QString &product_id, const QString &product_title)
{
    emit singal_apply(kApplyStart.arg(product_title));
    const std::optional<gateway::Answer> answer = call(client, gateway::kApplication, product_id);
    if (!answer)
        return false;
    if (answer->status == gateway::Answer::Status::NoAnswer) {
        // No answer says nothing about the session: the next offer may get one.
        if (isInterruptionRequested())
            emit singal_unanswered(product_id, product_title);
        else
            emit singal_apply(
                QStringLiteral("    申请没有得到回应：%1")
                    .arg(net::failure_with_advice(answer->error, answer->advice, QStringLiteral("请稍后重试"))));
    } else if (serverfault::is_server_error(answer->httpStatus)) {
        emit singal_apply(kApplyUnfinished.arg(serverfault::cause(answer->httpStatus)));
    } else if (!gateway::is_gateway_answer(answer->text)) {
        emit singal_apply(kApplyUnfinished.arg(kUnrecognised));
    } else if (answer->text.contains(kSuccess)) {
        emit singal_apply(kApplied);
    } else if (answer->text.contains(kCheckFail)) {
        emit singal_apply(kRefused);
    } else {
        emit singal_apply(kSessionGone);
    }
    return true;
}

void ApplyProduct::run()
{
    if (apply_list.isEmpty())
        return;
    // Without a usable session every call would fail: say so once.
    const cookiefile::ReadResult cookies = cookiefile::read(cookiefile::kFileName);
    if (!cookies.ok || !cookies.cookies.contains(QStringLiteral("_m_h5_tk"))) {
        stop(cookies.ok ? QStringLiteral("cookie.txt 中没有 _m_h5_tk，请重新登陆") : cookies.error);
        return;
    }
    // Made here, on the thread that uses it; one kept-alive connection for the run.
    net::HttpClient client(platform::worker_time_limit_ms());
    for (int position = 0; position < apply_list.size(); ++position) {
        if (position == kRunLimit) {
            emit singal_apply(kLimitReached);
            return;
        }
        if (isInterruptionRequested())
            return; // the program is quitting
        const ApplyEntry &entry = apply_list.at(position);
        if (!gateway::is_product_id(entry.id)) {
            // It would be spliced into the call's data as it is.
            emit singal_apply(QStringLiteral("\n跳过“%1”：商品 id“%2”无效，只能由字母和数字组成")
                                  .arg(cookiefile::shown_name(entry.title), cookiefile::shown_name(entry.id)));
            continue;
        }
        if (!focus_shop(client, entry.id) || isInterruptionRequested())
            return;
        if (!apply_product(client, entry.id, entry.title))
            return;
    }
}
