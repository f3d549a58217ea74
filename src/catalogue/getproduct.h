#pragma once

#include "net/cookiemap.h"
#include "session/unsentcookies.h"

#include "catalogue/offerrow.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <optional>

namespace net {
class HttpClient;
struct Response;
}
namespace platformanswer {
enum class Site;
}

// A fetch of the trial offers of some category queries, on a thread of its
// own: for each query it pages through the trial centre's search, then it
// reads the pages of offers already applied for, leaves those out (and any
// offer listed twice), and delivers the rest once through singal_product.
// Progress goes out as log lines through singal_state; a failure ends the
// fetch with one line through singal_failed that names the query, the page
// and the cause, and delivers nothing. It uses no widget: cookie.txt is read afresh for each
// query and for the applied offers.
class GetProduct : public QThread
{
    Q_OBJECT

public:
    explicit GetProduct(const QStringList &choose_ids);

    const QStringList choose_ids;

signals:
    void singal_state(const QString &text);
    void singal_product(const OfferList &offers);
    // The failure that ended the fetch: one line, or two where the cause is unknown.
    void singal_failed(const QString &text);

protected:
    void run() override;

private:
    // All offers of one query, or nothing after a failure (already logged).
    std::optional<OfferList> get_product(net::HttpClient &client, const QString &query);
    // The ids of the offers already applied for, or nothing after a failure.
    std::optional<QVector<catalogue::Value>> get_applied_product(net::HttpClient &client);

    // cookie.txt afresh, or nothing when it cannot be used (logged with `context`).
    std::optional<CookieMap> read_cookies(const QString &context);
    // What `reader` reads of an answer, or nothing when the answer gave
    // nothing to read (logged with `context`).
    template <typename T, typename Reader>
    std::optional<T> read_answer(const net::Response &answer, platformanswer::Site site, const QString &context,
                                 Reader reader);
    void name_unsent(const QStringList &names, const QStringList &overLimit = {});
    // Reports a failure unless the program is quitting, which is no failure.
    void fail(const QString &line);

    unsentcookies::Lines m_unsent{QStringLiteral("获取列表时")}; // each named once a run
};
