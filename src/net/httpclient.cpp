#include "net/httpclient.h"

#include "net/site.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTextCodec>
#include <QThread>
#include <QTimer>

namespace net {

namespace {

bool header_is_safe(const QByteArray &bytes)
{
    return !bytes.contains('\r') && !bytes.contains('\n') && !bytes.contains('\0');
}

// A short reason for a failure that Qt reports, for the user.
QString reason_for(QNetworkReply::NetworkError error, const QString &qtText)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("连接被拒绝");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到服务器");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("连接被服务器中断");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("安全连接失败，服务器证书无法验证");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("网络暂时不可用");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("不支持的地址");
    default:
        return QStringLiteral("网络错误（%1）").arg(qtText);
    }
}

// Errors below 200 are the connection's own (network layer, proxy); an error
// from the HTTP status of an answer that did arrive is no failure here.
bool is_transport_failure(QNetworkReply::NetworkError error)
{
    return (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) ||
           error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

QTextCodec *codec_named(QByteArray name)
{
    name = name.trimmed().toLower();
    if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2)
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty())
        return nullptr;
    // The platform's pages say GBK or GB2312 and use characters of their superset.
    if (name == "gbk" || name == "gb2312" || name == "cp936" || name == "x-gbk" || name == "gb_2312-80")
        name = "GB18030";
    return QTextCodec::codecForName(name);
}

QByteArray charset_of(const QByteArray &contentType)
{
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset="))
            return p.mid(8);
    }
    return {};
}

QTextCodec *codec_from_meta(const QByteArray &body)
{
    // Only the head of a page may declare its charset.
    static const QRegularExpression meta(QStringLiteral(R"(<meta[^>]*charset\s*=\s*["']?([A-Za-z0-9_\-:.]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = meta.match(QString::fromLatin1(body.left(4096)));
    return m.hasMatch() ? codec_named(m.captured(1).toLatin1()) : nullptr;
}

} // namespace

bool cookie_can_travel(const QString &name, const QString &value)
{
    if (name.isEmpty() || !name.isValidUtf16() || !value.isValidUtf16())
        return false;
    const auto bad = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f || c == u';'; };
    for (QChar c : name) {
        if (bad(c) || c == u'=' || c == u' ')
            return false;
    }
    for (QChar c : value) {
        if (bad(c))
            return false;
    }
    return true;
}

QByteArray cookie_header(const CookieMap &cookies, QStringList *skipped)
{
    QByteArray header;
    for (const CookieMap::Entry &e : cookies) {
        if (!cookie_can_travel(e.first, e.second)) {
            if (skipped)
                skipped->append(e.first);
            continue;
        }
        if (!header.isEmpty())
            header += "; ";
        header += e.first.toUtf8() + '=' + e.second.toUtf8();
    }
    return header;
}

QByteArray form_body(const FormFields &form)
{
    QByteArray body;
    for (const auto &field : form) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return body;
}

QString decode_body(const QByteArray &body, const QByteArray &contentType)
{
    QTextCodec *codec = codec_named(charset_of(contentType));
    if (!codec)
        codec = QTextCodec::codecForUtfText(body, nullptr);
    if (!codec)
        codec = codec_from_meta(body);
    if (!codec)
        codec = QTextCodec::codecForName("UTF-8");
    return codec->toUnicode(body);
}

HttpClient::HttpClient(int timeLimitMs) : m_manager(new QNetworkAccessManager), m_timeLimitMs(timeLimitMs) {}

HttpClient::~HttpClient() = default;

Response HttpClient::get(const QUrl &url, const CookieMap &cookies, const Headers &headers)
{
    Request r;
    r.url = url;
    r.cookies = cookies;
    r.headers = headers;
    return send(r);
}

Response HttpClient::post_form(const QUrl &url, const FormFields &form, const CookieMap &cookies,
                               const Headers &headers)
{
    Request r;
    r.method = QByteArrayLiteral("POST");
    r.url = url;
    r.form = form;
    r.cookies = cookies;
    r.headers = headers;
    return send(r);
}

QStringList HttpClient::start_series(const CookieMap &cookies, const QUrl &site)
{
    QStringList skipped;
    QList<QNetworkCookie> seed;
    for (const CookieMap::Entry &e : cookies) {
        if (cookie_can_travel(e.first, e.second))
            seed.append(QNetworkCookie(e.first.toUtf8(), e.second.toUtf8()));
        else
            skipped.append(e.first);
    }
    QUrl root = site;
    root.setPath(QStringLiteral("/"));
    root.setQuery(QString());
    // A fresh jar per series: nothing from an earlier series is sent. The
    // seed cookies belong to the site's host only.
    m_series.reset(new QNetworkCookieJar);
    m_series->setCookiesFromUrl(seed, root);
    return skipped;
}

Response HttpClient::get_in_series(const QUrl &url, const Headers &headers)
{
    Request r;
    r.url = url;
    r.headers = headers;
    r.mode = CookieMode::Series;
    return send(r);
}

// One request and its answer, without following a redirect.
struct HttpClient::Hop
{
    QString error; // set when no answer came
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray location;
    QList<QNetworkCookie> setCookies;
};

Response HttpClient::send(const Request &request)
{
    Response out;
    for (const auto &h : request.headers) {
        if (!header_is_safe(h.first) || !header_is_safe(h.second) || h.first.isEmpty()) {
            out.error = QStringLiteral("请求头“%1”含有换行或空字符，未发送").arg(QString::fromLatin1(h.first.left(40)));
            return out;
        }
    }
    if (request.url.scheme() != QLatin1String("https") || request.url.host().isEmpty()) {
        out.error = QStringLiteral("不是 https 地址，未发送");
        return out;
    }
    const bool series = request.mode == CookieMode::Series;
    const QByteArray ownCookies = series ? QByteArray() : cookie_header(request.cookies, &out.skippedCookies);

    // Redirects are followed here rather than by Qt, which would keep sending
    // the Cookie header to wherever a redirect points.
    QByteArray method = request.method == "POST" ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET");
    QByteArray body = method == "POST" ? form_body(request.form) : QByteArray();
    QUrl url = request.url;
    const QDeadlineTimer deadline(m_timeLimitMs); // for the whole call, redirects included
    for (int redirects = 0;; ++redirects) {
        QByteArray cookies;
        Headers headers;
        if (series) {
            if (m_series) {
                for (const QNetworkCookie &c : m_series->cookiesForUrl(url)) {
                    if (!cookies.isEmpty())
                        cookies += "; ";
                    cookies += c.name() + '=' + c.value();
                }
            }
            headers = request.headers;
        } else if (same_site(request.url, url)) {
            cookies = ownCookies;
            headers = request.headers;
        }
        const int left = int(qMax<qint64>(1, deadline.remainingTime()));
        Hop hop = exchange(method, url, body, headers, cookies, left);
        if (!hop.error.isEmpty()) {
            out.error = hop.error;
            return out;
        }
        if (series && m_series)
            m_series->setCookiesFromUrl(hop.setCookies, url);

        const bool redirect =
            hop.status == 301 || hop.status == 302 || hop.status == 303 || hop.status == 307 || hop.status == 308;
        if (redirect && !hop.location.isEmpty()) {
            const QUrl target = url.resolved(QUrl::fromEncoded(hop.location));
            if (!target.isValid() || target.host().isEmpty()) {
                out.error = QStringLiteral("重定向的地址无效");
                return out;
            }
            if (target.scheme() != url.scheme()) {
                out.error = QStringLiteral("被重定向到其它协议的地址，已停止");
                return out;
            }
            if (redirects == kMaxRedirects) {
                out.error = QStringLiteral("重定向次数过多");
                return out;
            }
            // As browsers do: only 307 and 308 repeat the method and its body.
            if (hop.status != 307 && hop.status != 308) {
                method = QByteArrayLiteral("GET");
                body.clear();
            }
            url = target;
            continue;
        }
        out.ok = true;
        out.status = hop.status;
        out.body = hop.body;
        out.finalUrl = url;
        out.text = decode_body(out.body, hop.contentType);
        return out;
    }
}

HttpClient::Hop HttpClient::exchange(const QByteArray &method, const QUrl &url, const QByteArray &body,
                                     const Headers &headers, const QByteArray &cookies, int timeLimitMs)
{
    Hop out;
    QNetworkRequest nr(url);
    nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    nr.setTransferTimeout(timeLimitMs);
    // Manual cookie control: exactly this header goes out, and Qt's own jar
    // neither adds to it nor keeps what the answer sets.
    nr.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    nr.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!cookies.isEmpty())
        nr.setRawHeader(QByteArrayLiteral("Cookie"), cookies);
    for (const auto &h : headers)
        nr.setRawHeader(h.first, h.second);

    QNetworkReply *reply = nullptr;
    if (method == "POST") {
        nr.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = m_manager->post(nr, body);
    } else {
        reply = m_manager->get(nr);
    }
    const std::unique_ptr<QNetworkReply> owner(reply);

    enum class Stop { None, TimedOut, TooLarge, Interrupted } stop = Stop::None;
    const auto abortFor = [&](Stop why) {
        if (stop == Stop::None)
            stop = why;
        reply->abort();
    };

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxAnswerBytes)
            abortFor(Stop::TooLarge);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 received, qint64) {
        if (received > kMaxAnswerBytes)
            abortFor(Stop::TooLarge);
    });

    // The transfer timeout only notices silence; this one ends a slow answer too.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] { abortFor(Stop::TimedOut); });
    deadline.start(timeLimitMs);

    QTimer interruption;
    QObject::connect(&interruption, &QTimer::timeout, reply, [&] {
        if (QThread::currentThread()->isInterruptionRequested())
            abortFor(Stop::Interrupted);
    });
    interruption.start(100);

    if (!reply->isFinished())
        loop.exec();

    const int seconds = (m_timeLimitMs + 999) / 1000;
    switch (stop) {
    case Stop::TimedOut:
        out.error = QStringLiteral("连接超时（%1 秒）").arg(seconds);
        return out;
    case Stop::TooLarge:
        out.error = QStringLiteral("回应过大（超过 %1 MB）").arg(kMaxAnswerBytes / (1024 * 1024));
        return out;
    case Stop::Interrupted:
        out.error = QStringLiteral("已取消");
        return out;
    case Stop::None:
        break;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        // The transfer timeout (no byte for the whole limit) ends a reply this way.
        out.error = QStringLiteral("连接超时（%1 秒）").arg(seconds);
        return out;
    }
    if (is_transport_failure(reply->error())) {
        out.error = reason_for(reply->error(), reply->errorString());
        return out;
    }
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.contentType = reply->rawHeader(QByteArrayLiteral("Content-Type"));
    out.location = reply->rawHeader(QByteArrayLiteral("Location"));
    out.setCookies = reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
    return out;
}

} // namespace net
