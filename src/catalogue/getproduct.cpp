#include "catalogue/getproduct.h"

#include "catalogue/answers.h"
#include "catalogue/categories.h"
#include "net/httpclient.h"
#include "net/keptanswers.h"
#include "platform.h"
#include "serverfault.h"
#include "session/cookiefile.h"
#include "verification.h"

#include <QUrl>

using catalogue::Value;

namespace {

const QString kAppliedFailed = QStringLiteral("可能cookies已失效...\n也可能是出现某些未知错误！");

QString search_context(const QString &query, qint64 page)
{
    const QString name = catalogue::query_name(query);
    return page > 0 ? QStringLiteral("获取商品列表失败（%1，第 %2 页）").arg(name).arg(page)
                    : QStringLiteral("获取商品列表失败（%1）").arg(name);
}

QUrl search_url(qint64 page)
{
    // "pageSize" stands alone, and the page travels in the address, never in the form.
    return QUrl(platform::TRIAL_BASE() +
                QStringLiteral("/api3/call?what=show&page=%1&pageSize&api=x/search").arg(page));
}

QUrl applied_url(qint64 page)
{
    return QUrl(platform::TRIAL_BASE() + QStringLiteral("/my/items.htm?&group=ING&page=%1").arg(page));
}

// The advice that goes with a failed call.
QString network_failure(const QString &context, const QString &error)
{
    return QStringLiteral("%1：%2，请稍后重试").arg(context, error);
}

QString answer_failure(const QString &context, const QString &error, int status)
{
    return QStringLiteral("%1：%2（HTTP %3），可能 cookies 已失效，请重新登陆后再试").arg(context, error).arg(status);
}

} // namespace

GetProduct::GetProduct(const QStringList &choose_ids) : QThread(nullptr), choose_ids(choose_ids)
{
    qRegisterMetaType<OfferList>("OfferList");
}

void GetProduct::fail(const QString &line)
{
    if (!isInterruptionRequested()) {
        emit singal_failed(line);
        emit singal_state(line);
    }
}

void GetProduct::name_unsent(const QStringList &names)
{
    for (const QString &line : m_unsent.lines(names))
        emit singal_state(line);
}

std::optional<CookieMap> GetProduct::read_cookies(const QString &context)
{
    const cookiefile::ReadResult r = cookiefile::read(cookiefile::kFileName);
    if (!r.ok) {
        fail(QStringLiteral("%1：%2").arg(context, r.error));
        return std::nullopt;
    }
    return r.cookies;
}

std::optional<OfferList> GetProduct::get_product(net::HttpClient &client, const QString &query)
{
    const std::optional<CookieMap> cookies = read_cookies(search_context(query, 0));
    if (!cookies)
        return std::nullopt;
    if (!cookies->contains(QStringLiteral("_tb_token_"))) {
        fail(QStringLiteral("%1：cookie.txt 中没有 _tb_token_，请重新登陆").arg(search_context(query, 0)));
        return std::nullopt;
    }
    const QByteArray token = cookies->value(QStringLiteral("_tb_token_")).toUtf8();

    net::FormFields form;
    if (!query.isEmpty()) {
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
        net::Response r = client.post_form(search_url(page), form, *cookies, headers);
        name_unsent(r.skippedCookies);
        if (!r.ok) {
            fail(network_failure(search_context(query, page), r.error));
            return std::nullopt;
        }
        if (serverfault::is_server_error(r.status)) {
            fail(QStringLiteral("%1：%2").arg(search_context(query, page), serverfault::cause(r.status)));
            return std::nullopt;
        }
        if (const std::optional<QString> address = verification::redirected(r)) {
            fail(QStringLiteral("%1：%2").arg(search_context(query, page), verification::message(*address)));
            return std::nullopt;
        }
        return r;
    };
    // An answer that cannot be read: the verification page in its place, or
    // a changed answer, kept for a report.
    const auto unreadable = [&](qint64 page, const net::Response &answer, const QString &error) {
        if (const std::optional<QString> address = verification::in_answer(answer))
            fail(QStringLiteral("%1：%2").arg(search_context(query, page), verification::message(*address)));
        else
            fail(answer_failure(search_context(query, page), error, answer.status) +
                 keptanswers::note(keptanswers::keep(answer, error)));
        return std::nullopt;
    };

    const std::optional<net::Response> first = call(1);
    if (!first)
        return std::nullopt;
    const catalogue::PageCount count = catalogue::search_page_count(first->text);
    if (!count.error.isEmpty())
        return unreadable(1, *first, count.error);
    emit singal_state(QStringLiteral("当前分类共%1页\n").arg(count.pages));

    OfferList offers;
    for (qint64 page = 1; page <= count.pages; ++page) {
        emit singal_state(QStringLiteral("正在获取第%1页商品信息...").arg(page));
        const std::optional<net::Response> answer = call(page);
        if (!answer)
            return std::nullopt;
        catalogue::Offers found = catalogue::search_page_offers(answer->text);
        if (!found.error.isEmpty())
            return unreadable(page, *answer, found.error);
        offers += found.rows;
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
    name_unsent(client.start_series(*cookies, QUrl(platform::TRIAL_BASE())));
    const auto failed = [&](qint64 page, const QString &cause) {
        fail(QStringLiteral("获取已申请商品失败（第 %1 页）：%2").arg(page).arg(cause));
        fail(kAppliedFailed);
        return std::nullopt;
    };
    // The verification page is no sign of expired cookies: one line, without the guess.
    const auto verify = [&](qint64 page, const QString &address) {
        fail(QStringLiteral("获取已申请商品失败（第 %1 页）：%2").arg(page).arg(verification::message(address)));
        return std::nullopt;
    };
    const auto unreadable = [&](qint64 page, const net::Response &answer, const QString &error) {
        if (const std::optional<QString> address = verification::in_answer(answer))
            return verify(page, *address);
        return failed(page, error + keptanswers::note(keptanswers::keep(answer, error)));
    };
    // A failed platform says nothing about the cookies: one line, without the guess.
    const auto server_failed = [&](qint64 page, int status) {
        fail(QStringLiteral("获取已申请商品失败（第 %1 页）：%2").arg(page).arg(serverfault::cause(status)));
        return std::nullopt;
    };

    if (isInterruptionRequested())
        return std::nullopt;
    net::Response first = client.get_in_series(applied_url(1));
    if (!first.ok)
        return failed(1, first.error);
    if (serverfault::is_server_error(first.status))
        return server_failed(1, first.status);
    if (const std::optional<QString> address = verification::redirected(first))
        return verify(1, *address);
    const catalogue::PageCount count = catalogue::applied_page_count(first.text);
    if (!count.error.isEmpty())
        return unreadable(1, first, count.error);
    emit singal_state(QStringLiteral("总共已申请商品有%1页\n").arg(count.pages));

    QVector<Value> ids;
    for (qint64 page = 1; page <= count.pages; ++page) {
        emit singal_state(QStringLiteral("正在获取第%1页已申请商品信息...").arg(page));
        if (isInterruptionRequested())
            return std::nullopt;
        const net::Response answer = client.get_in_series(applied_url(page));
        if (!answer.ok)
            return failed(page, answer.error);
        if (serverfault::is_server_error(answer.status))
            return server_failed(page, answer.status);
        if (const std::optional<QString> address = verification::redirected(answer))
            return verify(page, *address);
        const catalogue::Ids found = catalogue::applied_page_ids(answer.text);
        if (!found.error.isEmpty())
            return unreadable(page, answer, found.error);
        ids += found.ids;
    }
    return ids;
}

void GetProduct::run()
{
    emit singal_state(QStringLiteral("开始获取选择的类别商品\n"));
    // Made here, on the thread that uses it.
    net::HttpClient client(platform::worker_time_limit_ms());
    OfferList offers;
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
