#include "platformanswer.h"

#include "net/keptanswers.h"
#include "platform.h"
#include "verification.h"

#include <QUrl>

namespace platformanswer {

namespace {

const QString kLater = QStringLiteral("请稍后重试");

// What each call site can meet, and what it tells the user.
struct SiteRules
{
    QString usualAdvice;  // after a failure without a remedy of its own
    QString empty;        // an empty answer says nothing where the session is judged by it: its words, else empty
    bool platformPage;    // one of the platform's own pages: its verification and login pages may come instead
    bool everyOtherPage;  // any page the site could not read is the login page (the account page)
    bool keepUnreadable;  // a page the site could not read is kept for a report
    QString unreadable;   // the words for such a page, replacing the reader's; empty: the reader's own
    QString unreadableAdvice;
    QLatin1String loginMark; // a mark of an answer saying "not logged in" in the site's own form
};

// clang-format off
const SiteRules &rules(Site site)
{
    static const SiteRules account{QStringLiteral("请检查网络后重试"), QStringLiteral("账号页面没有内容"), true, true,
                                   false, {}, {},
                                   QLatin1String()};
    static const SiteRules search{kLater, {}, true, false, true, {},
                                  QStringLiteral("可能 cookies 已失效，请重新登陆后再试"),
                                  QLatin1String(R"("code":"NOT_LOGIN")")};
    static const SiteRules applied{kLater, {}, true, false, true, {}, {}, QLatin1String()};
    static const SiteRules gateway{kLater, {}, true, false, true, QStringLiteral("平台的回应无法识别"), kLater,
                                   QLatin1String()};
    // A picture that does not come leaves the preview empty: nothing for the user to do.
    static const SiteRules picture{{}, {}, false, false, false, {}, {}, QLatin1String()};
    switch (site) {
    case Site::AccountPage: return account;
    case Site::Search: return search;
    case Site::AppliedPage: return applied;
    case Site::Gateway: return gateway;
    case Site::Picture: break;
    }
    return picture;
}
// clang-format on

Trouble trouble(Kind kind, const net::Response &answer, const QString &reason, const QString &advice)
{
    Trouble t;
    t.kind = kind;
    t.httpStatus = answer.ok ? answer.status : 0;
    t.reason = reason;
    t.advice = advice;
    return t;
}

Trouble verification_page(const net::Response &answer, const QString &address)
{
    Trouble t = trouble(Kind::Verification, answer, QStringLiteral("平台要求验证"),
                        address.isEmpty() ? QStringLiteral("请在浏览器中打开淘宝网页完成验证后重试")
                                          : QStringLiteral("请在浏览器中打开 %1 完成验证后重试").arg(address));
    t.verifyAddress = address;
    return t;
}

Trouble login_page(const net::Response &answer)
{
    return trouble(Kind::LoginPage, answer, QStringLiteral("账号已失效"), QStringLiteral("请重新登陆"));
}

// Whether a redirect took the call to the platform's login page.
bool redirected_to_login(const net::Response &answer)
{
    return !answer.hops.isEmpty() && platform::is_login_page(answer.hops.constLast());
}

} // namespace

QString Trouble::message() const
{
    const QString joined = advice.isEmpty()
                               ? reason
                               : reason + (kind == Kind::Verification ? QStringLiteral("：") : QStringLiteral("，")) +
                                     advice;
    return joined + keptNote;
}

bool is_server_fault(int status) { return status >= 500; }

std::optional<Trouble> before_reading(const net::Response &answer, Site site)
{
    const SiteRules &r = rules(site);
    if (!answer.ok)
        return trouble(Kind::NoAnswer, answer, answer.error, answer.advice.isEmpty() ? r.usualAdvice : answer.advice);
    if (is_server_fault(answer.status))
        return trouble(Kind::ServerFault, answer, QStringLiteral("服务器出错（HTTP %1）").arg(answer.status), kLater);
    if (!r.empty.isEmpty() && answer.text.trimmed().isEmpty())
        return trouble(Kind::Empty, answer, r.empty, kLater);
    if (r.platformPage) {
        // The platform's risk control, not the session: no new login would get past it.
        if (const std::optional<QString> address = verification::redirected(answer))
            return verification_page(answer, *address);
        if (redirected_to_login(answer))
            return login_page(answer);
    }
    return std::nullopt;
}

Trouble not_read(const net::Response &answer, Site site, const Failure &why)
{
    const SiteRules &r = rules(site);
    if (r.platformPage) {
        if (const std::optional<QString> address = verification::in_answer(answer))
            return verification_page(answer, *address);
        if (r.everyOtherPage || (!r.loginMark.isEmpty() && answer.text.contains(r.loginMark)))
            return login_page(answer);
    }
    Trouble t = trouble(Kind::Unreadable, answer, r.unreadable.isEmpty() ? why.reason : r.unreadable,
                        r.unreadableAdvice.isEmpty() ? why.advice : r.unreadableAdvice);
    if (site == Site::Search)
        t.reason += QStringLiteral("（HTTP %1）").arg(answer.status);
    if (r.keepUnreadable) {
        // What the reader found wrong goes into the copy, whatever the line says.
        const keptanswers::Kept kept = keptanswers::keep(answer, why.reason);
        t.keptFile = kept.path;
        t.keptNote = keptanswers::note(kept);
    }
    return t;
}

} // namespace platformanswer
