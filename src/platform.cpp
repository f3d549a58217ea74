#include "platform.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <atomic>

namespace {

struct Bases
{
    QString trial = QStringLiteral("https://try.taobao.com");
    QString gateway = QStringLiteral("https://h5api.m.taobao.com");
    QString account = QStringLiteral("https://i.taobao.com");
    QString mobile = QStringLiteral("https://h5.m.taobao.com");
    QString cookieDomain = QStringLiteral("taobao.com"); // the four sites above lie below it
};

// Written only before any window or worker exists, read from every thread afterwards.
Bases &bases()
{
    static Bases b;
    return b;
}

// What the platform's login sets: the session and its tokens, the member's
// id and nickname, the gateway's token. A score of small cookies, far fewer
// than a browser keeps for one site.
const char *const kSessionCookies[] = {
    "cookie2", "_tb_token_", "_m_h5_tk", "_m_h5_tk_enc", "unb",  "sgcookie", "cookie17", "t",   "cookie1", "uc1",
    "uc3",     "uc4",        "lgc",      "tracknick",    "_nk_", "sg",       "csg",      "skt", "_l_g_"};

std::atomic<int> workerLimitMs{20000};
std::atomic<int> guiLimitMs{10000};

} // namespace

namespace platform {

const QString kCsrfTokenCookie = QStringLiteral("_tb_token_");
const QString kH5TokenCookie = QStringLiteral("_m_h5_tk");
const QString kH5TokenEncCookie = QStringLiteral("_m_h5_tk_enc");

QString TRIAL_BASE() { return bases().trial; }
QString GATEWAY_BASE() { return bases().gateway; }
QString ACCOUNT_BASE() { return bases().account; }
QString MOBILE_BASE() { return bases().mobile; }
QString COOKIE_DOMAIN() { return bases().cookieDomain; }

bool is_platform_host(const QString &host, const QString &domain)
{
    const auto bare = [](const QString &name) {
        return name.startsWith(u'.') ? name.mid(1).toLower() : name.toLower();
    };
    const QString h = bare(host);
    const QString d = bare(domain);
    if (h.isEmpty() || d.isEmpty())
        return false;
    return h == d || (h.endsWith(d) && h.at(h.size() - d.size() - 1) == u'.');
}

QUrl account_page() { return QUrl(ACCOUNT_BASE() + QStringLiteral("/my_taobao.htm")); }

namespace {
const QString kLoginPath = QStringLiteral("/mlapp/mytaobao.html");
}

QUrl login_page() { return QUrl(MOBILE_BASE() + kLoginPath); }

QUrl search_url(qint64 page)
{
    // "pageSize" stands alone, and the page travels in the address, never in the form.
    return QUrl(TRIAL_BASE() + QStringLiteral("/api3/call?what=show&page=%1&pageSize&api=x/search").arg(page));
}

QUrl applied_url(qint64 page)
{
    return QUrl(TRIAL_BASE() + QStringLiteral("/my/items.htm?&group=ING&page=%1").arg(page));
}

QUrl offer_page(const QString &productId)
{
    // The id as the table shows it; callers pass only ids of letters and digits.
    QUrl page(TRIAL_BASE() + QStringLiteral("/item.htm"));
    page.setQuery(QStringLiteral("id=") + QString::fromLatin1(QUrl::toPercentEncoding(productId)));
    return page;
}

bool is_login_page(const QUrl &url)
{
    // The mobile login page (which shows the logged-in page instead once a
    // session lives, so a call of a live session is never sent there), or the
    // platform's login host.
    return url.host().startsWith(QLatin1String("login.")) || url.path() == kLoginPath;
}

bool is_session_cookie(const QString &name)
{
    for (const char *own : kSessionCookies) {
        if (name == QLatin1String(own))
            return true;
    }
    return false;
}

void use_other_cookie_domain(const QString &domain) { bases().cookieDomain = domain; }

int worker_time_limit_ms() { return workerLimitMs.load(); }
int gui_time_limit_ms() { return guiLimitMs.load(); }

void set_time_limits(int workerMs, int guiMs)
{
    workerLimitMs = workerMs;
    guiLimitMs = guiMs;
}

bool use_other_platform(const QString &base, const QString &caFile, QString *error)
{
    const QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || base.endsWith(u'/')) {
        if (error)
            *error = QStringLiteral("不是 https 地址：%1").arg(base);
        return false;
    }
    QFile file(caFile);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法读取证书 %1：%2").arg(caFile, file.errorString());
        return false;
    }
    const QList<QSslCertificate> certs = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (certs.isEmpty()) {
        if (error)
            *error = QStringLiteral("证书文件 %1 中没有 PEM 证书").arg(caFile);
        return false;
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(certs);
    QSslConfiguration::setDefaultConfiguration(conf);

    Bases &b = bases();
    b.trial = b.gateway = b.account = b.mobile = base;
    return true;
}

} // namespace platform
