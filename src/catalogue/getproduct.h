#pragma once

#include "session/cookiefile.h"

#include "catalogue/offerrow.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <optional>

namespace net {
class HttpClient;
}

// A fetch of the trial offers of some category queries, on a thread of its
// own: for each query it pages through the trial centre's search, then it
// reads the pages of offers already applied for, leaves those out (and any
// offer listed twice), and delivers the rest once through singal_product.
// Progress and failures go out as log lines through singal_state. A failure
// ends the fetch with one line that names the query, the page and the cause,
// and delivers nothing. It uses no widget: cookie.txt is read afresh for each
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
    // The failure that ended the fetch, also sent as a singal_state line.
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
    void name_unsent(const QStringList &names, const QStringList &overLimit = {});
    // Logs a failure unless the program is quitting, which is no failure.
    void fail(const QString &line);

    cookiefile::UnsentNames m_unsent{QStringLiteral("获取列表时")}; // each named once a run
};
