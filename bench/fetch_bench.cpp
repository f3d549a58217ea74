// Fetch benchmark: a whole GetProduct fetch of three category queries (20
// pages of 40 offers each) and the applied-offers pages (3 pages of 10),
// against the platform simulator, beside clients making the same 67 calls
// (same addresses, methods, forms, Referer, x-csrf-token and cookies):
//   (a) a new TLS connection for every call (a fresh QNetworkAccessManager);
//   (b) a minimal kept-alive client: one QSslSocket, each request written
//       whole in one write, each answer read by its Content-Length and
//       parsed no further: the least a client can add, so its speed is the
//       simulator's own;
//   (c) net::HttpClient alone, the program's own transport (the applied pages
//       as a cookie-keeping series), answers read but not parsed into rows:
//       GetProduct less (c) is what the fetch's parsing costs;
//   a QNetworkAccessManager kept alive, for reference: it sends a POST's body
//       in a second TCP segment, which waits for the server's delayed
//       acknowledgement, about 40 ms a POST.
// The simulator's CPU time per call (from /proc) and this process's (the
// worker thread included) tell where the time goes. Median of several runs,
// the clients taking turns. Then the parse of one 40-offer search answer alone.
//
// Usage: fetch_bench [--runs N]   (bench/fetch.sh builds and runs it)

#include "benchsupport.h"
#include "catalogue/answers.h"
#include "catalogue/getproduct.h"
#include "net/httpclient.h"
#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <sys/resource.h>

using bench::median;

namespace {

// One call of a fetch, as the fetch worker makes it.
struct Call
{
    bool post = false;
    QUrl url;
    net::FormFields form; // a search call's form
    bool applied = false; // an applied-offers page: sent with the _my_tr cookie of the first answer
};

const QStringList kQueries{QStringLiteral("cateId2=6"), QStringLiteral("cateId2=2"), QStringLiteral("cateId2=7")};
constexpr int kPages = 20;       // 800 offers, 40 a page
constexpr int kAppliedPages = 3; // 30 applied offers, 10 a page
constexpr int kParseRuns = 200;  // of the one-page parse

QUrl search_url(const QString &base, int page)
{
    return QUrl(base + QStringLiteral("/api3/call?what=show&page=%1&pageSize&api=x/search").arg(page));
}

net::FormFields search_form(const QString &query)
{
    const int eq = query.indexOf(QLatin1Char('='));
    return {{query.left(eq), query.mid(eq + 1)}, {QStringLiteral("status"), QStringLiteral("1")}};
}

std::vector<Call> fetch_calls(const QString &base)
{
    // Each series asks for its first page to learn the page count, then reads
    // every page from the first.
    std::vector<Call> calls;
    for (const QString &query : kQueries) {
        for (int i = 0; i <= kPages; ++i)
            calls.push_back({true, search_url(base, i == 0 ? 1 : i), search_form(query), false});
    }
    for (int i = 0; i <= kAppliedPages; ++i) {
        const int page = i == 0 ? 1 : i;
        calls.push_back({false, QUrl(base + QStringLiteral("/my/items.htm?&group=ING&page=%1").arg(page)), {}, true});
    }
    return calls;
}

// What every client sends besides the form: the session's cookies, and for
// the search the two headers the trial centre checks.
struct Session
{
    CookieMap cookies;
    QByteArray cookie;  // as a Cookie header
    QByteArray referer; // base + "/"
    QByteArray token;   // _tb_token_, for x-csrf-token
};

// An answer that holds what the fetch needs, so no client looks fast by failing.
bool answer_ok(const Call &call, int status, const QByteArray &body)
{
    return status == 200 && (call.applied ? body.contains("data-pages=") : body.contains("\"items\":[{"));
}

// ---- CPU time ---------------------------------------------------------------

double own_cpu_ms()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The simulator this process started: the python process watching this pid.
qint64 find_simulator_pid()
{
    const QByteArray me = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> args = f.readAll().split('\0');
        const int w = args.indexOf("--watch-pid");
        if (w >= 0 && w + 1 < args.size() && args[w + 1] == me &&
            std::any_of(args.begin(), args.end(), [](const QByteArray &a) { return a.endsWith("simulator.py"); }))
            return pid;
    }
    return 0;
}

double process_cpu_ms(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command name (which may hold blanks) in parentheses.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double tick = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1e3 / tick; // utime, stime
}

// ---- clients ----------------------------------------------------------------

// One call over `manager`, waited for; returns the status, fills `body`.
int qnam_call(QNetworkAccessManager &manager, const Call &call, const Session &s, const QByteArray &myTr,
              QByteArray *body, QByteArray *newMyTr)
{
    QNetworkRequest nr(call.url);
    // Exactly this Cookie header, and nothing kept from the answers.
    nr.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    nr.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    nr.setRawHeader("Cookie", myTr.isEmpty() ? s.cookie : s.cookie + "; _my_tr=" + myTr);
    QNetworkReply *reply = nullptr;
    if (call.post) {
        nr.setRawHeader("Referer", s.referer);
        nr.setRawHeader("x-csrf-token", s.token);
        nr.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = manager.post(nr, net::form_body(call.form));
    } else {
        reply = manager.get(nr);
    }
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    *body = reply->readAll();
    if (newMyTr) {
        for (const QNetworkCookie &c : reply->header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>())
            if (c.name() == "_my_tr")
                *newMyTr = c.value();
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

// Runs the calls with a fresh QNetworkAccessManager for each call, or one for
// all; returns the number of good answers. Each call's time goes into
// `postMs` or `getMs` when given.
int run_qnam(const std::vector<Call> &calls, const Session &s, bool newConnectionEachCall,
             std::vector<double> *postMs = nullptr, std::vector<double> *getMs = nullptr)
{
    int good = 0;
    QByteArray myTr;
    std::unique_ptr<QNetworkAccessManager> shared;
    if (!newConnectionEachCall)
        shared.reset(new QNetworkAccessManager);
    for (const Call &call : calls) {
        std::unique_ptr<QNetworkAccessManager> own;
        if (newConnectionEachCall)
            own.reset(new QNetworkAccessManager);
        QByteArray body;
        QByteArray newMyTr;
        QElapsedTimer t;
        t.start();
        const int status = qnam_call(own ? *own : *shared, call, s, myTr, &body, call.applied ? &newMyTr : nullptr);
        if (std::vector<double> *into = call.post ? postMs : getMs)
            into->push_back(double(t.nsecsElapsed()) / 1e6);
        if (call.applied && myTr.isEmpty())
            myTr = newMyTr;
        good += answer_ok(call, status, body) ? 1 : 0;
    }
    return good;
}

// Client (b): one kept-alive TLS connection, each request written by hand in
// one write, answers read by their Content-Length.
int run_raw(const std::vector<Call> &calls, const Session &s)
{
    const QUrl base = calls.front().url;
    QSslSocket socket;
    socket.connectToHostEncrypted(base.host(), quint16(base.port(443)));
    if (!socket.waitForEncrypted(10000)) {
        std::fprintf(stderr, "raw client: %s\n", qPrintable(socket.errorString()));
        return 0;
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1); // as the program's client
    const QByteArray host = base.authority().toUtf8();
    int good = 0;
    QByteArray myTr;
    QByteArray buffer;
    for (const Call &call : calls) {
        QByteArray req = (call.post ? "POST " : "GET ") +
                         call.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.1\r\nHost: " + host +
                         "\r\nCookie: " + (myTr.isEmpty() ? s.cookie : s.cookie + "; _my_tr=" + myTr) + "\r\n";
        if (call.post) {
            const QByteArray form = net::form_body(call.form);
            req += "Referer: " + s.referer + "\r\nx-csrf-token: " + s.token +
                   "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   QByteArray::number(form.size()) + "\r\n\r\n" + form;
        } else {
            req += "\r\n";
        }
        socket.write(req);

        QByteArray head, body;
        if (!bench::read_answer(socket, buffer, &head, &body))
            return good;
        const int status = head.mid(9, 3).toInt();
        if (call.applied && myTr.isEmpty()) {
            const int at = head.indexOf("_my_tr=");
            if (at >= 0) {
                const int end = head.indexOf(';', at);
                myTr = head.mid(at + 7, end - at - 7);
            }
        }
        good += answer_ok(call, status, body) ? 1 : 0;
    }
    return good;
}

// Client (c): the program's HTTP client making the fetch's calls as the fetch
// worker makes them (exact cookies for the search, a cookie-keeping series for
// the applied pages), each answer read and decoded but not parsed.
int run_httpclient(const std::vector<Call> &calls, const Session &s)
{
    net::HttpClient client(platform::worker_time_limit_ms());
    const net::Headers headers{{QByteArrayLiteral("Referer"), s.referer}, {QByteArrayLiteral("x-csrf-token"), s.token}};
    bool inSeries = false;
    int good = 0;
    for (const Call &call : calls) {
        net::Response r;
        if (call.post) {
            r = client.post_form(call.url, call.form, s.cookies, headers);
        } else {
            if (!inSeries)
                client.start_series(s.cookies, call.url);
            inSeries = true;
            r = client.get_in_series(call.url);
        }
        good += r.ok && !r.text.isEmpty() && answer_ok(call, r.status, r.body) ? 1 : 0;
    }
    return good;
}

// A whole fetch by the program's worker; returns the number of offers
// delivered, or -1 when it failed (its log lines go to stderr).
int run_getproduct()
{
    auto *worker = new GetProduct(kQueries);
    QEventLoop loop;
    int delivered = -1;
    QStringList lines;
    QObject::connect(worker, &GetProduct::singal_state, &loop, [&](const QString &line) { lines << line; });
    QObject::connect(worker, &GetProduct::singal_failed, &loop, [&](const QString &line) { lines << line; });
    QObject::connect(worker, &GetProduct::singal_product, &loop, [&](const OfferList &offers) {
        delivered = offers.size();
        loop.quit();
    });
    QObject::connect(worker, &QThread::finished, &loop, [&] {
        if (delivered < 0)
            loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    if (delivered < 0)
        std::fprintf(stderr, "GetProduct failed:\n%s\n", qPrintable(lines.join(QLatin1Char('\n'))));
    return delivered;
}

struct Client
{
    Client(const char *name, std::function<int()> run, int expectGood)
        : name(name), run(std::move(run)), expectGood(expectGood)
    {
    }

    const char *name;
    std::function<int()> run; // returns good answers (or, for GetProduct, offers delivered)
    int expectGood;           // -1: any number above 0
    std::vector<double> wall, simCpu, ownCpu;
    std::vector<int> calls;
    double rate(int n) const { return n * 1000.0 / median(wall); }
    double msPerCall(int n) const { return median(wall) / n; }
};

} // namespace

int main(int argc, char *argv[])
{
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--runs") == 0)
            runs = qMax(1, QByteArray(argv[i + 1]).toInt());

    net::keep_tls_state_until_exit();
    QCoreApplication app(argc, argv);
    ScratchDir scratch(false); // cookie.txt goes into this working folder
    Simulator sim;
    if (!bench::start_simulator(sim))
        return 1;
    const qint64 simPid = find_simulator_pid();

    sim.config({{QStringLiteral("page_size"), 40}, {QStringLiteral("applied_page_size"), 10}});
    Session s;
    s.cookies = sim.new_session(QStringLiteral("bench"));
    write_cookie_file(s.cookies);
    for (const QString &query : kQueries) {
        const QJsonObject a = sim.control_raw(QStringLiteral("/__sim/catalogue"),
                                              QStringLiteral(R"({"query":"%1","count":800})").arg(query).toUtf8());
        if (a.value(QStringLiteral("offers")).toInt() != kPages * 40) {
            std::fprintf(stderr, "catalogue for %s not set\n", qPrintable(query));
            return 1;
        }
    }
    if (sim.control_raw(QStringLiteral("/__sim/applied"), R"({"count":30})").value(QStringLiteral("added")).toInt() !=
        30) {
        std::fprintf(stderr, "applied offers not set\n");
        return 1;
    }
    s.cookie = net::cookie_header(s.cookies, platform::is_session_cookie, nullptr);
    s.token = s.cookies.value(QStringLiteral("_tb_token_")).toUtf8();
    s.referer = (sim.base() + QLatin1Char('/')).toUtf8();
    const std::vector<Call> calls = fetch_calls(sim.base());
    const int n = int(calls.size());

    // The parse of one search answer alone: page 1 of the first query, as the
    // simulator writes it, parsed as the fetch worker parses each page.
    std::vector<double> parseUs;
    {
        net::HttpClient client(platform::worker_time_limit_ms());
        const Call &first = calls.front();
        const net::Response r =
            client.post_form(first.url, first.form, s.cookies,
                             {{QByteArrayLiteral("Referer"), s.referer}, {QByteArrayLiteral("x-csrf-token"), s.token}});
        for (int i = -10; i < kParseRuns; ++i) { // the first ten warm up
            QElapsedTimer t;
            t.start();
            const Result<OfferList> page = catalogue::search_page_offers(r.text);
            const double us = double(t.nsecsElapsed()) / 1e3;
            if (!page.ok() || page->size() != 40) {
                std::fprintf(stderr, "search page: %d offers, %s\n", page.ok() ? int(page->size()) : 0,
                             qPrintable(page.failure().reason));
                return 1;
            }
            if (i >= 0)
                parseUs.push_back(us);
        }
    }

    int delivered = 0;
    std::vector<double> postMs, getMs; // the QNAM kept-alive client, each call
    std::vector<Client> clients{
        {"GetProduct (the program's fetch)", [&] { return delivered = run_getproduct(); }, -1},
        {"(a) new TLS connection a call (QNAM)", [&] { return run_qnam(calls, s, true); }, n},
        {"(b) minimal kept-alive client", [&] { return run_raw(calls, s); }, n},
        {"(c) net::HttpClient alone, no parsing", [&] { return run_httpclient(calls, s); }, n},
        {"QNAM kept alive (reference)", [&] { return run_qnam(calls, s, false, &postMs, &getMs); }, n},
    };
    Client &product = clients[0], &a = clients[1], &b = clients[2], &c = clients[3];

    // The simulator's CPU time while nobody calls it (its accept loops poll),
    // taken off each run's figure.
    const double idle0 = process_cpu_ms(simPid);
    QThread::msleep(2000);
    const double idlePerMs = (process_cpu_ms(simPid) - idle0) / 2000.0;

    // A warm-up round, untimed, then the runs, the clients taking turns.
    int logged = sim.requests().size();
    bool allGood = true;
    for (int r = -1; r < runs; ++r) {
        if (r == 0) { // the warm-up's calls do not count
            postMs.clear();
            getMs.clear();
        }
        for (Client &client : clients) {
            const double sim0 = process_cpu_ms(simPid);
            const double own0 = own_cpu_ms();
            QElapsedTimer t;
            t.start();
            const int good = client.run();
            const double wall = double(t.nsecsElapsed()) / 1e6;
            const double simCpu = process_cpu_ms(simPid) - sim0 - idlePerMs * wall;
            const double ownCpu = own_cpu_ms() - own0;
            const int now = sim.requests().size();
            const int made = now - logged;
            logged = now;
            // GetProduct answers with the number of offers it delivered.
            if ((client.expectGood < 0 ? good <= 0 : good != client.expectGood) || made != n) {
                std::fprintf(stderr, "%s: %d good (expected %d), %d calls (expected %d)\n", client.name, good,
                             client.expectGood, made, n);
                allGood = false;
            }
            if (r < 0)
                continue;
            client.wall.push_back(wall);
            client.simCpu.push_back(simCpu);
            client.ownCpu.push_back(ownCpu);
            client.calls.push_back(made);
        }
    }

    std::printf(
        "Fetch of 3 queries x (1 + %d pages of 40) + applied pages (1 + %d of 10) = %d calls (%d POST, %d GET)\n"
        "against the simulator on 127.0.0.1 over TLS. Median of %d runs, clients taking turns, after a warm-up.\n",
        kPages, kAppliedPages, n, 3 * (kPages + 1), kAppliedPages + 1, runs);
    std::printf("\n%-39s %8s %8s %8s %9s %9s %6s\n", "client", "wall ms", "calls/s", "ms/call", "sim CPU", "own CPU",
                "calls");
    std::printf("%-39s %8s %8s %8s %9s %9s %6s\n", "", "", "", "", "ms/call", "ms/call", "seen");
    for (const Client &client : clients)
        std::printf("%-39s %8.1f %8.1f %8.2f %9.3f %9.3f %6d\n", client.name, median(client.wall), client.rate(n),
                    client.msPerCall(n), median(client.simCpu) / n, median(client.ownCpu) / n,
                    *std::min_element(client.calls.begin(), client.calls.end()));

    const double toA = product.rate(n) / a.rate(n), toB = product.rate(n) / b.rate(n);
    std::printf("\ngoal: GetProduct >= 1.5x client (a): %.2fx  %s\n", toA, toA >= 1.5 ? "met" : "MISSED");
    std::printf("goal: GetProduct >= 0.9x client (b): %.2fx  %s\n", toB, toB >= 0.9 ? "met" : "MISSED");
    std::printf("GetProduct / client (c): %.2fx\n", product.rate(n) / c.rate(n));
    std::printf("\nGetProduct per call: %.3f ms = %.3f ms transport (client (c): net::HttpClient, TLS, simulator)\n"
                "                               + %.3f ms the rest (the answers read into rows, the worker thread,\n"
                "                                 cookie.txt, log lines). It delivered %d offers.\n",
                product.msPerCall(n), c.msPerCall(n), product.msPerCall(n) - c.msPerCall(n), delivered);
    const double parse = median(parseUs);
    std::printf("parse of one 40-offer search answer (catalogue::search_page_offers, median of %d): %.0f us;\n"
                "the fetch parses %d such pages: %.2f ms a fetch, %.3f ms a call.\n",
                kParseRuns, parse, 3 * kPages, 3 * kPages * parse / 1e3, 3 * kPages * parse / 1e3 / n);
    std::printf("QNAM kept alive, each call: POST median %.2f ms (%zu calls), GET median %.2f ms (%zu calls).\n",
                median(postMs), postMs.size(), median(getMs), getMs.size());

    std::printf(
        "\n(a) a fresh QNetworkAccessManager for each call, so a TLS handshake each time; (b) one kept-alive\n"
        "QSslSocket, each request written whole in one write, each answer read by its Content-Length and\n"
        "checked, nothing parsed: the simulator's own speed; (c) the program's net::HttpClient on one kept-alive\n"
        "connection, the applied pages as a cookie-keeping series (start_series + get_in_series), each answer\n"
        "decoded and checked but not parsed into rows; QNAM kept alive: one QNetworkAccessManager, whose POSTs\n"
        "send the body in a second segment that waits for the server's delayed acknowledgement.\n"
        "Every answer is checked (status 200 and the page's items) and the simulator must log exactly %d calls\n"
        "a run. sim CPU = the simulator's user+system time during the run, less its idle rate (%.2f ms/s;\n"
        "/proc counts 10 ms ticks), per call; own CPU = this process's (the fetch worker included); 2 cores.\n",
        n, idlePerMs * 1000);
    return allGood ? 0 : 1;
}
