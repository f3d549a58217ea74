/*
 * Runs on the fetch thread. For each chosen query, get_product reads cookie.txt, requires the CSRF
 * token cookie and posts the search form page by page, gathering offers. get_applied_product then
 * opens one cookie series on the client and gathers the ids of applied offers page by page. run
 * drops repeats and applied offers and emits a single delivery. Every failure goes through
 * read_cookies or read_answer, which call fail and return nothing, so run stops without
 * delivering. Interruption checks before each request let a quitting program end quietly, since
 * fail stays silent then.
 */
#include "catalogue/getproduct.h"

#include "catalogue/answers.h"
#include "catalogue/categories.h"
#include "net/httpclient.h"
#include "platform.h"
#include "platformanswer.h"
#include "session/cookiefile.h"

#include <QUrl>

using catalogue::Value;
using platformanswer::Kind;
using platformanswer::Read;
using platformanswer::Site;

namespace {

const QString kAppliedFailed = QStringLiteral("可能cookies已失效...\n也可能是出现某些未知错误！");

QString search_context(const QString &query, qint64 page)
{
    const QString name = catalogue::query_name(query);
    // Page 0 stands for a failure before any page was asked for, such as reading the cookies, so
    // no page is named.
    return page > 0 ? QStringLiteral("获取商品列表失败（%1，第 %2 页）").arg(name).arg(page)
                    : QStringLiteral("获取商品列表失败（%1）").arg(name);
}

QString applied_context(qint64 page) { return QStringLiteral("获取已申请商品失败（第 %1 页）").arg(page); }

// The readers of each answer, as the answer classification asks them.
Result<qint64> search_count(const net::Response &r) { return catalogue::search_page_count(r.text); }
Result<OfferList> search_offers(const net::Response &r) { return catalogue::search_page_offers(r.text); }
Result<qint64> applied_count(const net::Response &r) { return catalogue::applied_page_count(r.text); }
Result<QVector<Value>> applied_ids(const net::Response &r) { return catalogue::applied_page_ids(r.text); }

} // namespace

GetProduct::GetProduct(const QStringList &choose_ids) : QThread(nullptr), choose_ids(choose_ids)
{
    // The registered name matches the signal's parameter type, so singal_product can cross from
    // this thread to receivers on another thread through a queued connection.
    qRegisterMetaType<OfferList>("OfferList");
}

void GetProduct::fail(const QString &line)
{
    // Once interruption is requested, errors from requests cut short are not reported.
    if (!isInterruptionRequested())
        emit singal_failed(line);
}

void GetProduct::name_unsent(const QStringList &names, const QStringList &overLimit)
{
    for (const QString &line : m_unsent.lines(names, overLimit))
        emit singal_state(line);
}

std::optional<CookieMap> GetProduct::read_cookies(const QString &context)
{
    Result<CookieMap> r = cookiefile::read(cookiefile::kFileName);
    if (!r.ok()) {
        // The context names the query or the applied offers, so the line says what could not
        // start.
        fail(QStringLiteral("%1：%2").arg(context, r.failure().with_advice(QString())));
        return std::nullopt;
    }
    return std::move(r).value();
}

template <typename T, typename Reader>
std::optional<T> GetProduct::read_answer(const net::Response &answer, Site site, const QString &context,
                                          Reader reader)
{
    Read<T> read = platformanswer::read<T>(answer, site, reader);
    if (read.ok())
        return std::move(read).value();
    fail(QStringLiteral("%1：%2").arg(context, read.failure().message()));
    // Of an applied-offers page that could not be read, nothing better is known.
    if (site == Site::AppliedPage && read.failure().kind == Kind::Unreadable)
        fail(kAppliedFailed);
    return std::nullopt;
}

std::optional<OfferList> GetProduct::get_product(net::HttpClient &client, const QString &query)
{
    const std::optional<CookieMap> cookies = read_cookies(search_context(query, 0));
    if (!cookies)
        return std::nullopt;
    // Checked before any request, because every search post sends this token as x-csrf-token.
    if (!cookies->contains(platform::kCsrfTokenCookie)) {
        fail(QStringLiteral("%1：cookie.txt 中没有 %2，请重新登陆")
                 .arg(search_context(query, 0), platform::kCsrfTokenCookie));
        return std::nullopt;
    }
    const QByteArray token = cookies->value(platform::kCsrfTokenCookie).toUtf8();

    net::FormFields form;
    if (!query.isEmpty()) {
        // "cateId2=6" splits at index 7 into the field {"cateId2", "6"}. The empty whole-catalogue
        // query sends no category field, only status=1.
        const int eq = query.indexOf(QLatin1Char('='));
        form.append({query.left(eq), query.mid(eq + 1)});
    }
    form.append({QStringLiteral("status"), QStringLiteral("1")});
    const net::Headers headers{{QByteArrayLiteral("Referer"), (platform::TRIAL_BASE() + QLatin1Char('/')).toUtf8()},
                               {QByteArrayLiteral("x-csrf-token"), token}};

    // Each call sends exactly the cookies read above; nothing an answer sets is kept.
    const auto call = [&](qint64 page) -> std::optional<net::Response> {
        if (isInterruptionRequested())
            return std::nullopt;
        net::Response r = client.post_form(platform::search_url(page), form, *cookies, headers);
        name_unsent(r.skippedCookies, r.cookiesOverLimit);
        return r;
    };

    // Page 1 is fetched here only for the page count; the loop below asks for page 1 again to read
    // its offers.
    const std::optional<net::Response> first = call(1);
    if (!first)
        return std::nullopt;
    const std::optional<qint64> pages = read_answer<qint64>(*first, Site::Search, search_context(query, 1), search_count);
    if (!pages)
        return std::nullopt;
    emit singal_state(QStringLiteral("当前分类共%1页\n").arg(*pages));

    OfferList offers;
    // With zero pages the loop does not run and the query yields an empty list, which is not a
    // failure.
    for (qint64 page = 1; page <= *pages; ++page) {
        emit singal_state(QStringLiteral("正在获取第%1页商品信息...").arg(page));
        const std::optional<net::Response> answer = call(page);
        if (!answer)
            return std::nullopt;
        const std::optional<OfferList> found =
            read_answer<OfferList>(*answer, Site::Search, search_context(query, page), search_offers);
        if (!found)
            return std::nullopt;
        offers += *found;
    }
    return offers;
}

std::optional<QVector<Value>> GetProduct::get_applied_product(net::HttpClient &client)
{
    emit singal_state(QStringLiteral("开始获取已申请过的商品...\n"));
    const std::optional<CookieMap> cookies = read_cookies(QStringLiteral("获取已申请商品失败"));
    if (!cookies)
        return std::nullopt;

    // One series: the cookies its answers set go back with its later calls.
    QStringList overLimit;
    // Cookies the series could not take are reported through name_unsent before the first page is
    // asked for.
    const QStringList unsent = client.start_series(*cookies, QUrl(platform::TRIAL_BASE()), &overLimit);
    name_unsent(unsent, overLimit);

    // get_in_series has no interruption check of its own, so one is made before each call.
    if (isInterruptionRequested())
        return std::nullopt;
    const std::optional<qint64> pages =
        read_answer<qint64>(client.get_in_series(platform::applied_url(1)), Site::AppliedPage, applied_context(1),
                            applied_count);
    if (!pages)
        return std::nullopt;
    emit singal_state(QStringLiteral("总共已申请商品有%1页\n").arg(*pages));

    QVector<Value> ids;
    for (qint64 page = 1; page <= *pages; ++page) {
        emit singal_state(QStringLiteral("正在获取第%1页已申请商品信息...").arg(page));
        if (isInterruptionRequested())
            return std::nullopt;
        const std::optional<QVector<Value>> found = read_answer<QVector<Value>>(
            client.get_in_series(platform::applied_url(page)), Site::AppliedPage, applied_context(page), applied_ids);
        if (!found)
            return std::nullopt;
        ids += *found;
    }
    return ids;
}

void GetProduct::run()
{
    emit singal_state(QStringLiteral("开始获取选择的类别商品\n"));
    // Made here, on the thread that uses it.
    net::HttpClient client(platform::worker_time_limit_ms(), platform::is_session_cookie);
    OfferList offers;
    // Queries run in order, and the first failure abandons the whole fetch, including offers
    // already gathered.
    for (const QString &query : choose_ids) {
        const std::optional<OfferList> found = get_product(client, query);
        if (!found)
            return;
        offers += *found;
    }
    const std::optional<QVector<Value>> applied = get_applied_product(client);
    if (!applied)
        return;
    // An offer found by two queries is one offer: applying for it twice would
    // waste one of the day's places.
    emit singal_product(catalogue::without_repeats_and_applied(offers, *applied));
}
