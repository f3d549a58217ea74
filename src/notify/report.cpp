/*
 * Builds the Report a user is told after a run, an account check or a test: a title, a few lines,
 * and a Need saying what to do. run_report picks exactly one case by precedence: a stop, a
 * platform stop, lost sessions, unfinished applications, no offers, then a normal end. Counts,
 * today's total and the account folder follow as lines.
 */
#include "notify/report.h"

#include "journal/journal.h"
#include "session/accountcheck.h"
#include "settingsfile.h"
#include "textdisplay.h"

#include <QDir>
#include <QUrl>

namespace notify {

namespace {

const QString kLogIn = QStringLiteral("请打开 Quorbel 点“登陆账号”重新登陆（或从浏览器导入登陆），然后再申请");
const QString kSeeLog = QStringLiteral("原因见本次运行的日志，请稍后再申请");

// The folder as a line names it: the home folder as "~", outside text made safe.
QString folder_line(const QString &folder)
{
    // An empty folder gives an empty line, which callers then leave out.
    if (folder.isEmpty())
        return {};
    QString shown = QDir::cleanPath(folder);
    const QString home = QDir::cleanPath(QDir::homePath());
    // A home of "/" is skipped, since every path would match it. Otherwise the prefix must end at
    // a '/': with home /home/u, /home/u/acct becomes ~/acct, while /home/u2 is left whole.
    if (home != QLatin1String("/") && (shown == home || shown.startsWith(home + u'/')))
        shown = u'~' + shown.mid(home.size());
    return QStringLiteral("账号文件夹：%1").arg(textdisplay::shown_excerpt(shown, 120));
}

QString verify_line(const QString &address, const QString &then)
{
    const QString shown = shown_verify_address(address);
    // When the address is not a usable https one, the line only points to opening the site in a
    // browser, naming no address.
    if (shown.isEmpty())
        return QStringLiteral("请在浏览器中打开淘宝，按提示完成验证，然后%1").arg(then);
    return QStringLiteral("请在浏览器中打开验证页面 %1 完成验证（完整地址见日志），然后%2").arg(shown, then);
}

QString counts_line(const RunSummary &s)
{
    // The applied count is always listed; the others only when above zero.
    QStringList parts{QStringLiteral("成功 %1 个").arg(s.applied)};
    if (s.refused > 0)
        parts << QStringLiteral("被拒 %1 个（今日已达上限或已申请过）").arg(s.refused);
    if (s.sessionGone > 0)
        parts << QStringLiteral("登陆失效 %1 个").arg(s.sessionGone);
    if (s.unfinished > 0)
        parts << QStringLiteral("未完成 %1 个").arg(s.unfinished);
    if (s.notTried > 0)
        parts << QStringLiteral("未申请 %1 个").arg(s.notTried);
    return QStringLiteral("本次申请：") + parts.join(QStringLiteral("，"));
}

} // namespace

QString shown_verify_address(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    // StrictMode parsing plus the checks for https and a host turn anything else into an empty
    // string.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return {};
    const bool cut = url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty();
    const QString shown =
        url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString(QUrl::FullyEncoded);
    return textdisplay::shown_excerpt(shown, 120) + (cut ? QStringLiteral("…") : QString());
}

Report run_report(const RunEnd &end)
{
    const RunSummary &s = end.summary;
    constexpr int kDayLimit = journal::kDailyLimit;
    Report r;
    // The lambda captures r by reference, so each call appends today's total at that point among
    // the lines, and only when the count is known.
    const auto today = [&] {
        if (end.todaySuccesses)
            r.lines << QStringLiteral("今天共申请成功 %1 个（每天最多 %2 个）").arg(*end.todaySuccesses).arg(kDayLimit);
    };

    if (!end.stopped.isEmpty()) {
        r.need = end.loggedOut ? Need::LogIn : Need::Retry;
        r.title = end.loggedOut ? QStringLiteral("淘宝登陆已失效，申请没有进行") : QStringLiteral("申请没有进行");
        r.lines << textdisplay::shown_excerpt(end.stopped, 200);
        // Counts are listed only when some application got an outcome; notTried is left out of
        // this sum.
        if (s.applied + s.refused + s.sessionGone + s.unfinished > 0)
            r.lines << counts_line(s);
        today();
        r.lines << (end.loggedOut ? kLogIn : QStringLiteral("请稍后再申请"));
    } else if (!s.platformStop.isEmpty()) {
        r.need = Need::Verify;
        const bool pause = s.verifyAddress.isEmpty();
        r.title = pause ? QStringLiteral("平台要求暂停，申请已停止") : QStringLiteral("平台要求验证，申请已停止");
        r.lines << counts_line(s);
        today();
        r.lines << (pause ? QStringLiteral("请过一段时间再申请，或先在浏览器中打开淘宝看看是否需要验证")
                          : verify_line(s.verifyAddress, QStringLiteral("再申请")));
    } else if (s.sessionGone > 0) {
        r.need = Need::LogIn;
        r.title = QStringLiteral("淘宝登陆已失效，请重新登陆");
        r.lines << counts_line(s);
        today();
        r.lines << kLogIn;
    } else if (s.unfinished > 0) {
        r.need = Need::Retry;
        r.title = QStringLiteral("有 %1 个申请未完成").arg(s.unfinished);
        r.lines << counts_line(s);
        today();
        r.lines << kSeeLog;
    } else if (end.offers == 0) {
        r.title = QStringLiteral("没有可申请的试用商品");
        r.lines << QStringLiteral("所选分类中没有还未申请过的商品（或都被关键词筛掉了）");
        today();
    } else {
        // The daily quota counts as used only when today's total is known and reaches
        // journal::kDailyLimit.
        const bool dayUsed = end.todaySuccesses && *end.todaySuccesses >= kDayLimit;
        // Title precedence: successes first (noting a used-up quota), then the used-up quota
        // alone, then refusals, then nothing applied.
        if (s.applied > 0)
            r.title = QStringLiteral("申请完成：成功 %1 个").arg(s.applied) +
                      (dayUsed ? QStringLiteral("，今日名额已用完") : QString());
        else if (dayUsed)
            r.title = QStringLiteral("今日申请名额已用完");
        else if (s.refused > 0)
            r.title = QStringLiteral("申请被拒：今日名额已用完或都已申请过");
        else
            r.title = QStringLiteral("申请完成：没有申请任何商品");
        r.lines << counts_line(s);
        today();
        // The limit line appears when the quota is used up, or when nothing succeeded but the
        // platform refused some.
        if (dayUsed || (s.applied == 0 && s.refused > 0))
            r.lines << QStringLiteral("平台每天最多接受 %1 个申请，明天再来").arg(kDayLimit);
    }
    const QString account = folder_line(end.folder);
    if (!account.isEmpty())
        r.lines << account;
    return r;
}

Report check_report(const accountcheck::Check &result, const QString &folder)
{
    Report r;
    // Only LoggedIn leaves need as Nothing; NoSession, Expired and BadCookieFile need a login,
    // Verify a verification, Unreachable a retry.
    switch (result.verdict) {
    case accountcheck::Verdict::NoSession:
        r.need = Need::LogIn;
        r.title = QStringLiteral("没有保存的淘宝登陆");
        r.lines << QStringLiteral("文件夹中没有 cookie.txt，自动申请无法进行") << kLogIn;
        break;
    case accountcheck::Verdict::LoggedIn:
        r.title = QStringLiteral("淘宝登陆状态正常");
        r.lines << QStringLiteral("保存的登陆仍然有效");
        break;
    case accountcheck::Verdict::Expired:
        r.need = Need::LogIn;
        r.title = QStringLiteral("淘宝登陆已失效，请重新登陆");
        r.lines << QStringLiteral("保存的登陆（cookie.txt）已失效，自动申请无法进行") << kLogIn;
        break;
    case accountcheck::Verdict::BadCookieFile:
        r.need = Need::LogIn;
        r.title = QStringLiteral("cookie.txt 无法读取");
        r.lines << textdisplay::shown_excerpt(result.reason, 200) << kLogIn;
        break;
    case accountcheck::Verdict::Verify: {
        r.need = Need::Verify;
        r.title = QStringLiteral("平台要求验证");
        // Only the page's site and path are told here; the log has it in full.
        r.lines << verify_line(result.verifyAddress, QStringLiteral("再检测或申请"));
        break;
    }
    case accountcheck::Verdict::Unreachable:
        r.need = Need::Retry;
        r.title = QStringLiteral("检测登陆状态失败");
        r.lines << textdisplay::shown_excerpt(result.reason, 200);
        break;
    }
    const QString account = folder_line(folder);
    if (!account.isEmpty())
        r.lines << account;
    return r;
}

// need stays Nothing, so worth_telling returns false for this report when onlyWhenNeeded is set.
Report test_report(const QString &folder)
{
    Report r;
    r.title = QStringLiteral("Quorbel 测试通知");
    r.lines << QStringLiteral("收到这条通知，说明申请结束后的通知能送到这里");
    const QString account = folder_line(folder);
    if (!account.isEmpty())
        r.lines << account;
    return r;
}

bool worth_telling(const Report &report, const NotifySettings &settings)
{
    // True unless onlyWhenNeeded is set; then only reports whose Need is not Nothing pass.
    return !settings.onlyWhenNeeded || report.need != Need::Nothing;
}

} // namespace notify
