#pragma once

#include <QString>

class QUrl;

// Where the program reaches the platform, and how long it waits for it.
// The product program always talks to the real platform; only the test
// programs and the demo program point it at the local simulator, through
// use_other_platform(), before any window exists.
namespace platform {

QString TRIAL_BASE();   // the trial centre's site
QString GATEWAY_BASE(); // the H5 API gateway
QString ACCOUNT_BASE(); // the account home site
QString MOBILE_BASE();  // the mobile site that serves the login page

// The pages the program asks for, each in one place.
QUrl account_page();              // the account home page: the login check
QUrl login_page();                // the mobile login page, shown in the login window
QUrl search_url(qint64 page);     // one page of the trial centre's search API
QUrl applied_url(qint64 page);    // one page of the offers already applied for
QUrl offer_page(const QString &productId); // an offer's page on the trial centre's site

// Whether an address is the platform's login page, where the platform sends a
// call whose session is gone.
bool is_login_page(const QUrl &url);

// The domain a browser keeps the platform's cookies for: the platform's own
// domain, whose cookies count for it and for every host name below it.
QString COOKIE_DOMAIN();

// Whether a cookie kept for `host` (as a browser or a cookie export writes
// it, with or without its leading dot) belongs to `domain` or to a host name
// below it: the cookies the platform's sites send and see. Compared label by
// label, without regard to case: "nottaobao.com" is not below "taobao.com".
bool is_platform_host(const QString &host, const QString &domain = COOKIE_DOMAIN());

// The session's tokens, each a cookie the login sets: the trial centre's
// form token (sent as x-csrf-token) and the gateway's signing token and its
// companion.
extern const QString kCsrfTokenCookie;  // "_tb_token_"
extern const QString kH5TokenCookie;    // "_m_h5_tk"
extern const QString kH5TokenEncCookie; // "_m_h5_tk_enc"

// Whether a cookie is one of those the platform's login sets, which carry the
// session itself: without any of them the platform does not know the shopper.
bool is_session_cookie(const QString &name);

// Time limit of one request made by a worker thread, and of the account check
// (a wait on the GUI thread) and the preview's picture download.
int worker_time_limit_ms();
int gui_time_limit_ms();

// Points all four base addresses at `base` ("https://host:port", no trailing
// slash) and adds the CA certificate in `caFile` (PEM) to the certificates
// every request trusts. Returns false and sets `error` when the base is not an
// https address or the certificate cannot be read.
bool use_other_platform(const QString &base, const QString &caFile, QString *error);

// Points the cookie domain at the simulator's (its host names lie below it);
// like use_other_platform(), before any window or worker exists.
void use_other_cookie_domain(const QString &domain);

// Shortens (or lengthens) the time limits; tests use it to meet a time-out quickly.
void set_time_limits(int workerMs, int guiMs);

} // namespace platform
