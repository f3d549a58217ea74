#pragma once

#include "apply/gatewayanswer.h"
#include "net/cookiemap.h"
#include "net/httpclient.h"
#include "platformanswer.h"
#include "result.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Signed calls to the platform's H5 API gateway: the address names the API,
// carries the call's data as JSON text and a signature over the session's H5
// token, the time of the call, the application key and the data.
namespace gateway {

// The platform's application key for its H5 pages. It identifies the web
// client, not the user: every page of the platform sends it in the clear.
extern const QString kAppKey;

// One kind of gateway call: its API, its JSONP callback and its data, made
// from a product id.
struct CallKind
{
    QString api;
    QString callback;
    QString (*data)(const QString &productId);
};
extern const CallKind kFollowShop;  // follow the offer's shop
extern const CallKind kApplication; // apply for the offer

// The data of each kind, byte for byte; the id goes in unchanged.
QString follow_shop_data(const QString &productId);
QString application_data(const QString &productId);

// Whether a product id may go into a call's data and an address: a non-empty
// run of ASCII letters and digits (the platform's ids are digits).
bool is_product_id(const QString &productId);

// The H5 token: the value of _m_h5_tk up to its first "_"; empty without one.
QString token_of(const QString &h5Cookie);

// The signature: lower-case hex MD5 of token&t&appKey&data, as UTF-8.
QString make_sign(const QString &token, const QString &t, const QString &data);

// The address of one call, its ten parameters in their order; the client
// percent-encodes what a query cannot carry.
QUrl call_url(const QString &api, const QString &t, const QString &sign, const QString &callback, const QString &data);

// What one call gave: the gateway's reading of its answer, or why there is
// none (platformanswer's kinds: no answer, a server fault, the verification or
// the login page, an answer that is not the gateway's, kept for a report).
struct Answer
{
    platformanswer::Read<Reading> reading;
    net::Response response; // all of it, whatever its status
    QStringList unsent;     // cookies of cookie.txt that could not be sent
    QStringList overLimit;  // cookies of cookie.txt left out to stay within a browser's limits
    bool renewed = false;   // signed again with a fresh token the gateway handed out
};

// Whether `text` is an answer of the gateway at all: a JSON object, bare or
// wrapped in a JSONP callback, whose "ret" is a list of texts. Anything else
// (an empty or cut-short answer, a page put in its place, a "ret" of another
// kind) says nothing about the call, neither success nor an expired session.
bool is_gateway_answer(const QString &text);

// The signed calls of one run. Each reads cookie.txt afresh, takes the token,
// the clock and the signature, and sends the session's cookies and nothing
// else. A call fails only when cookie.txt cannot be used: calling again would
// only fail again. A session without a token (_m_h5_tk: a login imported from
// a browser that never opened one of the platform's mobile pages) signs with
// an empty one, as the platform's own pages do, and gets one from the gateway.
//
// The token (_m_h5_tk) lives far shorter than the login. A call refused for
// its token comes back with a fresh one set by the answer, as the platform's
// own pages get theirs: the call is signed again with it and made once more
// (once: a second refusal means the login itself is gone), and the rest of the
// run uses it for as long as cookie.txt still holds the token it replaced.
// cookie.txt itself is left as the login saved it.
class Caller
{
public:
    explicit Caller(net::HttpClient &client) : m_client(client) {}

    Result<Answer> call(const CallKind &kind, const QString &productId);
    Result<Answer> call(const QString &api, const QString &callback, const QString &data);

private:
    Answer call_once(const CookieMap &cookies, const QString &api, const QString &callback, const QString &data);

    struct Renewal
    {
        QString replaced; // cookie.txt's _m_h5_tk when the gateway handed out `token`
        QString token;
        QString tokenEnc;
    };
    net::HttpClient &m_client;
    std::optional<Renewal> m_renewal;
};

// One signed call on its own (a Caller of one call).
Result<Answer> call_gateway(net::HttpClient &client, const QString &api, const QString &callback, const QString &data);

} // namespace gateway
