// Application benchmark: a whole ApplyProduct run of 15 entries (30 signed
// gateway calls: follow the offer's shop, then apply, for each) against the
// platform simulator, beside clients making the same 30 signed calls (same
// addresses built by gateway::call_url with the current time and the
// signature over the session's h5 token, the session's cookies):
//   (a) a new TLS connection for every call (a fresh QNetworkAccessManager);
//   net::HttpClient alone on one kept-alive connection, for reference.
// Every client applies in every run for 15 offers the gateway knows and the
// session has not applied for yet, with the daily limit raised to 1000, so
// every call must answer SUCCESS. Median of several runs, the clients taking
// turns, after a warm-up round.
//
// Usage: apply_bench [--runs N]   (bench/apply.sh builds and runs it)

#include "apply/applyproduct.h"
#include "apply/gateway.h"
#include "benchsupport.h"
#include "journal/journal.h"
#include "net/httpclient.h"
#include "platform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>

#include <functional>

using bench::median;

namespace {

constexpr int kEntries = ApplyProduct::kRunLimit; // 15 entries, 30 calls
constexpr int kCalls = 2 * kEntries;
constexpr int kDailyLimit = 1000; // the simulator's largest
const QString kSuccess = QStringLiteral("SUCCESS");

struct Session
{
    CookieMap cookies;
    QByteArray cookie; // as a Cookie header
    QString token;     // the h5 token, from _m_h5_tk
};

// One signed call's address, made as the program makes it, at this moment.
QUrl signed_url(const gateway::CallKind &kind, const QString &id, const QString &token)
{
    const QString data = kind.data(id);
    const QString t = QString::number(QDateTime::currentMSecsSinceEpoch());
    return gateway::call_url(kind.api, t, gateway::make_sign(token, t, data), kind.callback, data);
}

// Client (a): a fresh QNetworkAccessManager for every call, so a new TLS
// connection each time; exactly the session's cookies, nothing kept.
int run_new_connection_each_call(const QVector<ApplyEntry> &entries, const Session &s)
{
    int good = 0;
    for (const ApplyEntry &e : entries) {
        for (const gateway::CallKind *kind : {&gateway::kFollowShop, &gateway::kApplication}) {
            QNetworkAccessManager manager;
            QNetworkRequest nr(signed_url(*kind, e.id, s.token));
            nr.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
            nr.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
            nr.setRawHeader("Cookie", s.cookie);
            QNetworkReply *reply = manager.get(nr);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            if (!reply->isFinished())
                loop.exec();
            const bool ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200 &&
                            reply->readAll().contains(kSuccess.toLatin1());
            good += ok ? 1 : 0;
            delete reply;
        }
    }
    return good;
}

// The program's HTTP client alone: one kept-alive connection for the 30 calls.
int run_httpclient(const QVector<ApplyEntry> &entries, const Session &s)
{
    net::HttpClient client(platform::worker_time_limit_ms());
    int good = 0;
    for (const ApplyEntry &e : entries) {
        for (const gateway::CallKind *kind : {&gateway::kFollowShop, &gateway::kApplication}) {
            const net::Response r = client.get(signed_url(*kind, e.id, s.token), s.cookies);
            good += r.ok && r.status == 200 && r.text.contains(kSuccess) ? 1 : 0;
        }
    }
    return good;
}

// A whole run of the program's application worker; returns the calls whose
// outcome it logged as expected: "完成" for each follow, "申请成功" for each
// application, every line in its place.
int run_applyproduct(const QVector<ApplyEntry> &entries)
{
    ApplyProduct worker(entries);
    // Recorded as every run is; the rounds apply for far more than a day's 15.
    worker.set_journal(journal::Origin::Window, true);
    QStringList lines;
    QEventLoop loop;
    QObject::connect(&worker, &ApplyProduct::singal_apply, &loop, [&](const QString &line) { lines << line; });
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    worker.start();
    loop.exec();
    worker.wait();
    QCoreApplication::processEvents(); // what it emitted last
    int good = 0;
    for (int i = 0; i < entries.size(); ++i) {
        const QStringList four = lines.mid(4 * i, 4);
        good += four.value(0) == QStringLiteral("\n开始收藏店铺任务") && four.value(1) == QStringLiteral("    完成\n");
        good += four.value(2) == QStringLiteral("\n开始申请试用商品： ") + entries.at(i).title &&
                four.value(3) == QStringLiteral("    申请成功，请等待开奖！");
    }
    if (lines.size() != 4 * entries.size()) {
        std::fprintf(stderr, "ApplyProduct logged %d lines:\n%s\n", int(lines.size()),
                     qPrintable(lines.join(QLatin1Char('|'))));
        return 0;
    }
    return good;
}

struct Client
{
    Client(const char *name, std::function<int(const QVector<ApplyEntry> &)> run) : name(name), run(std::move(run)) {}

    const char *name;
    std::function<int(const QVector<ApplyEntry> &)> run; // returns the calls that got their expected answer
    std::vector<double> wall;
    QSet<int> connections; // distinct client ports the simulator saw in a run: the largest count
    int fewestGood = kCalls;
    double rate() const { return kCalls * 1000.0 / median(wall); }
    double msPerCall() const { return median(wall) / kCalls; }
};

} // namespace

int main(int argc, char *argv[])
{
    int runs = 7;
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--runs") == 0)
            runs = QByteArray(argv[i + 1]).toInt();
    // Each round applies for 15 new offers per client; the simulator takes at
    // most 1000 applications a session and day.
    const int maxRuns = kDailyLimit / (3 * kEntries) - 1;
    if (runs < 1 || runs > maxRuns) {
        std::fprintf(stderr, "usage: apply_bench [--runs N]   (N from 1 to %d)\n", maxRuns);
        return 2;
    }

    net::keep_tls_state_until_exit();
    QCoreApplication app(argc, argv);
    ScratchDir scratch(false); // cookie.txt goes into this working folder
    Simulator sim;
    if (!bench::start_simulator(sim))
        return 1;
    sim.config({{QStringLiteral("daily_limit"), kDailyLimit}});
    Session s;
    s.cookies = sim.new_session(QStringLiteral("bench"));
    write_cookie_file(s.cookies);
    s.cookie = net::cookie_header(s.cookies, platform::is_session_cookie, nullptr);
    s.token = gateway::token_of(s.cookies.value(QStringLiteral("_m_h5_tk")));

    std::vector<Client> clients{
        {"ApplyProduct (the program's run)", run_applyproduct},
        {"(a) new TLS connection a call (QNAM)", [&](const auto &e) { return run_new_connection_each_call(e, s); }},
        {"net::HttpClient alone, one connection", [&](const auto &e) { return run_httpclient(e, s); }},
    };

    // Offers the gateway knows, 15 fresh ones for every client and round.
    const int rounds = runs + 1;
    const int offers = kEntries * int(clients.size()) * rounds;
    QByteArrayList records;
    for (int i = 0; i < offers; ++i)
        records << QStringLiteral("{\"id\":%1,\"title\":\"试用商品%2\",\"price\":9,\"totalNum\":1,\"requestNum\":1,"
                                  "\"startTime\":0,\"endTime\":0,\"pic\":\"//x/1.jpg\"}")
                       .arg(8100000000LL + i)
                       .arg(i)
                       .toUtf8();
    if (sim.control_raw(QStringLiteral("/__sim/catalogue"),
                        "{\"query\":\"cateId2=6\",\"offers\":[" + records.join(',') + "]}")
            .value(QStringLiteral("offers"))
            .toInt() != offers) {
        std::fprintf(stderr, "catalogue not set\n");
        return 1;
    }
    int next = 0;
    const auto fresh_entries = [&] {
        QVector<ApplyEntry> out;
        for (int i = 0; i < kEntries; ++i, ++next)
            out.append({QString::number(8100000000LL + next), QStringLiteral("试用商品%1").arg(next)});
        return out;
    };

    // A warm-up round, untimed, then the runs, the clients taking turns.
    int logged = sim.requests().size();
    bool allGood = true;
    for (int r = -1; r < runs; ++r) {
        for (Client &c : clients) {
            const QVector<ApplyEntry> entries = fresh_entries();
            QElapsedTimer t;
            t.start();
            const int good = c.run(entries);
            const double wall = double(t.nsecsElapsed()) / 1e6;
            const QJsonArray log = sim.requests();
            QSet<int> ports;
            int gatewayCalls = 0;
            for (int i = logged; i < log.size(); ++i) {
                const QJsonObject call = log.at(i).toObject();
                gatewayCalls += call.value(QStringLiteral("path")).toString().startsWith(QLatin1String("/h5/"));
                ports.insert(call.value(QStringLiteral("peer_port")).toInt());
            }
            const int made = log.size() - logged;
            logged = log.size();
            if (good != kCalls || made != kCalls || gatewayCalls != kCalls) {
                std::fprintf(stderr, "%s: %d calls answered as expected, %d calls made (expected %d each)\n", c.name,
                             good, made, kCalls);
                allGood = false;
            }
            if (r < 0)
                continue;
            c.wall.push_back(wall);
            c.fewestGood = qMin(c.fewestGood, good);
            if (ports.size() > c.connections.size())
                c.connections = ports;
        }
    }
    const QJsonObject accepted = sim.control(QStringLiteral("/__sim/applications"));
    const int today = accepted.value(QStringLiteral("today")).toObject().value(QStringLiteral("bench")).toInt();

    std::printf("Application run of %d entries = %d signed gateway calls (follow the shop, then apply, each entry)\n"
                "against the simulator on 127.0.0.1 over TLS. Median of %d runs, clients taking turns, after a\n"
                "warm-up; every run applies for %d offers not applied for before.\n",
                kEntries, kCalls, runs, kEntries);
    std::printf("\n%-39s %8s %8s %8s %12s %6s\n", "client", "wall ms", "calls/s", "ms/call", "connections", "good");
    for (const Client &c : clients)
        std::printf("%-39s %8.1f %8.1f %8.2f %12d %6d\n", c.name, median(c.wall), c.rate(), c.msPerCall(),
                    int(c.connections.size()), c.fewestGood);
    const Client &product = clients[0], &a = clients[1], &alone = clients[2];
    const double toA = product.rate() / a.rate();
    std::printf("\ngoal: ApplyProduct >= 1.5x client (a): %.2fx  %s\n", toA, toA >= 1.5 ? "met" : "MISSED");
    std::printf("ApplyProduct / net::HttpClient alone: %.2fx (per call %.3f ms against %.3f ms; the rest is\n"
                "cookie.txt read for every call, the log lines and the worker thread).\n",
                product.rate() / alone.rate(), product.msPerCall(), alone.msPerCall());
    std::printf(
        "\n(a) a fresh QNetworkAccessManager for each call, the address built with gateway::call_url, make_sign,\n"
        "token_of and the current time, the session's cookies as one Cookie header; net::HttpClient alone: the\n"
        "same calls through the program's client, cookies given, one kept-alive connection.\n"
        "connections = distinct client ports in the simulator's log in a run; good = the fewest calls of a run\n"
        "that got their expected answer (ApplyProduct: its log lines \"完成\" and \"申请成功\" for every entry;\n"
        "the others: HTTP 200 holding SUCCESS). Applications accepted today: %d.\n",
        today);
    return allGood ? 0 : 1;
}
