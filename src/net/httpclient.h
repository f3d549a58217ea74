#pragma once

#include "net/cookiemap.h"
#include "net/cookieheader.h"
#include "result.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QNetworkCookie;
class QNetworkCookieJar;
class QNetworkProxy;

namespace net {

struct Hop;

using Headers = QList<QPair<QByteArray, QByteArray>>;
using FormFields = QList<QPair<QString, QString>>;

// Answers larger than this are refused; no page of the platform comes near it.
constexpr qint64 kMaxAnswerBytes = 32 * 1024 * 1024;

enum class CookieMode {
    Exact,  // send exactly the given cookies; keep nothing an answer sets
    Series, // send the series' cookies, and keep what answers set for its later calls
};

struct Request
{
    QByteArray method = QByteArrayLiteral("GET"); // GET or POST
    QUrl url;
    FormFields form; // a POST's body, sent as application/x-www-form-urlencoded (UTF-8)
    Headers headers;
    CookieMode mode = CookieMode::Exact;
    CookieMap cookies; // Exact mode only; a series carries its own
};

// The outcome of one request: either an answer (whatever its HTTP status) or
// a failure with a short Chinese reason for the user.
struct Response
{
    bool ok = false;
    QString error; // set when !ok, e.g. "连接超时（20 秒）"
    int status = 0;
    QByteArray body;
    QString text; // body decoded by the charset the answer declares
    QUrl finalUrl;
    QStringList skippedCookies;   // names of cookies that could not travel in a header and were not sent
    QStringList cookiesOverLimit; // names of cookies left out to stay within what a browser sends to one site
    // Set with a failure that has its own remedy (a proxy set wrong): what the
    // user can do, which then replaces the caller's usual advice.
    QString advice;
    Failure failure() const { return Failure(error, advice); }

    // What was asked, and the answer's own header fields, so that an answer
    // the program cannot read can be kept for a report (net/keptanswers.h).
    QByteArray method;  // of the first request
    QUrl url;           // the address first asked for
    FormFields form;    // a POST's fields
    QList<QUrl> hops;   // the addresses redirects led to, in order; the last is finalUrl
    Headers headers;    // of the final answer
    QByteArray cookies; // the Cookie header sent with the final request: secrets a kept copy leaves out
};

// The cookies the final answer sets (its Set-Cookie fields).
QList<QNetworkCookie> set_cookies(const Response &response);

// The program's one way to the platform: HTTPS GET and form POST, redirects
// followed (never to another scheme, at most kMaxRedirects), certificates
// verified, a time limit on every request and a size limit on every answer.
// The calling thread waits for each answer; the client is made and used on one
// thread, and keeps its connection alive between calls. On a worker thread a
// requested interruption aborts the call in flight within about 0.1 s. A call
// ends within its time limit (and a fraction of a second) whatever the server
// sends: every part of an answer is capped and read once.
//
// An answer is never handed to the wrong call: a kept-alive connection is used
// again only when its last answer ended exactly where its framing said and
// nothing has arrived since, and an answer framed by the end of the connection
// counts only when the server ended it in order (TLS close_notify). A request
// goes out once: when a connection the client meant to use again is found
// closed before the request is written, it goes on a new one; once written, a
// call that gets no answer fails with its reason, since the server may have
// acted on it (an application, for one). Proxies come from the environment
// (net/proxy.h).
//
// It speaks HTTP/1.1 over its own TLS socket and writes each request, head
// and body, in one piece with Nagle's algorithm off: Qt's network manager
// sends a POST's body in a second packet, which then waits for the server's
// delayed acknowledgement, about 40 ms a call on a kept-alive connection.
//
// Cookies never go where they were not meant to: an exact call sends its own
// cookies (and its own extra headers) only to the site it was made for, also
// when it is redirected; a series' cookies live in a jar of their own that
// exact calls never read or change.
class HttpClient
{
public:
    static constexpr int kMaxRedirects = 10;

    // The cookies `priority` names (a session's own) always go, whatever a
    // browser's limits would leave out.
    explicit HttpClient(int timeLimitMs, CookiePriority priority = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    Response send(const Request &request);
    Response get(const QUrl &url, const CookieMap &cookies, const Headers &headers = {});
    Response post_form(const QUrl &url, const FormFields &form, const CookieMap &cookies, const Headers &headers = {});

    // Starts a series of calls to `site` that keeps cookies: it begins with
    // `cookies`, and each answer's Set-Cookie is sent with the later calls.
    // Returns the names of cookies that cannot travel; those left out to stay
    // within a browser's limits for one site go to `overLimit`.
    QStringList start_series(const CookieMap &cookies, const QUrl &site, QStringList *overLimit = nullptr);
    Response get_in_series(const QUrl &url, const Headers &headers = {});

    int time_limit_ms() const { return m_timeLimitMs; }

private:
    struct Connection;
    Response call(const Request &request);
    Hop exchange(const QByteArray &method, const QUrl &url, const QByteArray &body, const Headers &headers,
                 const QByteArray &cookies, int timeLimitMs);
    Hop round_trip(const QByteArray &request, bool reused, int timeLimitMs);
    bool can_reuse(const QUrl &url, const QNetworkProxy &proxy) const;

    std::unique_ptr<Connection> m_connection;    // kept alive between calls
    std::unique_ptr<QNetworkCookieJar> m_series; // the cookies of the current series, if one was started
    int m_timeLimitMs;
    CookiePriority m_priority;
};

// The body of an application/x-www-form-urlencoded POST: each name and value
// UTF-8 and percent-encoded, in the given order.
QByteArray form_body(const FormFields &form);

// First thing in main(), before anything uses TLS: OpenSSL leaves its state to
// the end of the process instead of freeing it from an exit handler. That
// handler frees every thread's state while a worker thread, reported finished
// by Qt and waited for, may still be freeing its own (Qt's threads are never
// joined): a double free as the process ends, seen under AddressSanitizer.
void keep_tls_state_until_exit();

} // namespace net
