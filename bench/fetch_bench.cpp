// Fetch benchmark: a whole GetProduct fetch of three category queries (20
// pages of 40 offers each) and the applied-offers pages (3 pages of 10),
// against the platform simulator, beside plain clients making the same 67
// calls (same addresses, methods, forms, Referer, x-csrf-token and cookies):
//   (a) a new TLS connection for every call (a fresh QNetworkAccessManager),
//   (b) one kept-alive connection (one QNetworkAccessManager, one call at a time),
//   raw: one kept-alive QSslSocket, each request written by hand in one write,
//        answers read by Content-Length: the least a client can add, so its
//        speed is the simulator's own;
//   raw with each POST's body sent after its headers, in a second TCP segment,
//        as Qt's HTTP client sends a POST.
// The simulator's CPU time per call (from /proc) and this process's (the
// worker thread included) tell where the time goes. The same clients then run
// through a relay that acknowledges every segment at once, which shows what
// they reach once a POST no longer waits for a delayed acknowledgement.
// Median of several runs, the clients taking turns.
//
// Usage: fetch_bench [--runs N]   (bench/fetch.sh builds and runs it)

#include "catalogue/getproduct.h"
#include "platform.h"
#include "testsupport.h"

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

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// One call of a fetch, as the fetch worker makes it.
struct Call
{
    bool post = false;
    QUrl url;
    QByteArray body;      // the form, for a search call
    bool applied = false; // an applied-offers page: sent with the _my_tr cookie of the first answer
};

const QStringList kQueries{QStringLiteral("cateId2=6"), QStringLiteral("cateId2=2"), QStringLiteral("cateId2=7")};
constexpr int kPages = 20;       // 800 offers, 40 a page
constexpr int kAppliedPages = 3; // 30 applied offers, 10 a page

std::vector<Call> fetch_calls(const QString &base)
{
    // Each series asks for its first page to learn the page count, then reads
    // every page from the first.
    std::vector<Call> calls;
    for (const QString &query : kQueries) {
        const QByteArray form = query.toUtf8() + "&status=1";
        for (int i = 0; i <= kPages; ++i) {
            const int page = i == 0 ? 1 : i;
            calls.push_back(
                {true, QUrl(base + QStringLiteral("/api3/call?what=show&page=%1&pageSize&api=x/search").arg(page)),
                 form, false});
        }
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
    QByteArray cookie;  // Cookie header value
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

// ---- a relay that acknowledges at once ---------------------------------------

// A TCP relay on 127.0.0.1 in front of the simulator (TLS passes through it
// untouched). It acknowledges what the client sends at once (TCP_QUICKACK,
// renewed after every read) and sends without delay both ways, so a request
// sent in two segments is not held back by the client's Nagle algorithm
// waiting for a delayed acknowledgement. Runs through it show what the
// clients reach once that wait is gone. Linux only.
class QuickAckRelay
{
public:
    ~QuickAckRelay()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            const char b = 0;
            (void)::write(m_wake[1], &b, 1);
            m_thread.join();
        }
        for (int fd : {m_listen, m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
    }

    // Listens on a free port; returns it, or 0.
    quint16 start(quint16 target)
    {
        m_target = target;
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len) != 0 ||
            ::pipe(m_wake) != 0)
            return 0;
        m_thread = std::thread([this] { loop(); });
        return ntohs(a.sin_port);
    }

private:
    static void quick(int fd)
    {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
    static void no_delay(int fd)
    {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    static bool send_all(int fd, const char *p, ssize_t n)
    {
        while (n > 0) {
            const ssize_t w = ::send(fd, p, size_t(n), MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            p += w;
            n -= w;
        }
        return true;
    }

    void loop()
    {
        struct Pair
        {
            int client, server;
        };
        std::vector<Pair> pairs;
        std::vector<char> buffer(1 << 16);
        while (!m_stop) {
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            for (const Pair &p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), nfds_t(fds.size()), 1000) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int client = ::accept(m_listen, nullptr, nullptr);
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(m_target);
                if (client >= 0 && server >= 0 && ::connect(server, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                    no_delay(client);
                    no_delay(server);
                    quick(client);
                    pairs.push_back({client, server});
                } else {
                    for (int fd : {client, server})
                        if (fd >= 0)
                            ::close(fd);
                }
            }
            std::vector<Pair> kept;
            for (size_t i = 0; i < pairs.size(); ++i) {
                const Pair &p = pairs[i];
                bool open = true;
                for (int side = 0; side < 2 && open; ++side) {
                    if (!(fds[2 + 2 * i + size_t(side)].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const int from = side == 0 ? p.client : p.server;
                    const int to = side == 0 ? p.server : p.client;
                    const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
                    open = n > 0 && send_all(to, buffer.data(), n);
                    if (side == 0)
                        quick(p.client);
                }
                if (open) {
                    kept.push_back(p);
                } else {
                    ::close(p.client);
                    ::close(p.server);
                }
            }
            pairs = kept;
        }
        for (const Pair &p : pairs) {
            ::close(p.client);
            ::close(p.server);
        }
    }

    quint16 m_target = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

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
        reply = manager.post(nr, call.body);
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

// One kept-alive TLS connection, requests written by hand, answers read by
// their Content-Length. Each request goes out in one write; with `split`, a
// POST's headers go out first and its body once they have left, in a second
// TCP segment, as QNetworkAccessManager sends a POST.
int run_raw(const std::vector<Call> &calls, const Session &s, bool split = false)
{
    const QUrl base = calls.front().url;
    QSslSocket socket;
    socket.connectToHostEncrypted(base.host(), quint16(base.port(443)));
    if (!socket.waitForEncrypted(10000)) {
        std::fprintf(stderr, "raw client: %s\n", qPrintable(socket.errorString()));
        return 0;
    }
    const QByteArray host = base.authority().toUtf8();
    int good = 0;
    QByteArray myTr;
    QByteArray buffer;
    for (const Call &call : calls) {
        QByteArray req = (call.post ? "POST " : "GET ") +
                         call.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.1\r\nHost: " + host +
                         "\r\nCookie: " + (myTr.isEmpty() ? s.cookie : s.cookie + "; _my_tr=" + myTr) + "\r\n";
        if (call.post)
            req += "Referer: " + s.referer + "\r\nx-csrf-token: " + s.token +
                   "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   QByteArray::number(call.body.size()) + "\r\n\r\n";
        else
            req += "\r\n";
        if (call.post && split) {
            socket.write(req);
            socket.waitForBytesWritten(10000);
            socket.write(call.body);
        } else {
            socket.write(req + call.body);
        }

        int headEnd = -1;
        qint64 length = -1;
        while (true) {
            if (headEnd < 0 && (headEnd = buffer.indexOf("\r\n\r\n")) >= 0) {
                const QByteArray head = buffer.left(headEnd).toLower();
                const int at = head.indexOf("\r\ncontent-length:");
                length = at < 0 ? 0 : head.mid(at + 17, head.indexOf('\r', at + 17) - at - 17).trimmed().toLongLong();
            }
            if (headEnd >= 0 && buffer.size() >= headEnd + 4 + length)
                break;
            if (!socket.waitForReadyRead(10000)) {
                std::fprintf(stderr, "raw client: %s\n", qPrintable(socket.errorString()));
                return good;
            }
            buffer += socket.readAll();
        }
        const QByteArray head = buffer.left(headEnd);
        const QByteArray body = buffer.mid(headEnd + 4, int(length));
        buffer.remove(0, headEnd + 4 + int(length));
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

// A whole fetch by the program's worker; returns the number of offers
// delivered, or -1 when it failed (its log lines go to stderr).
int run_getproduct()
{
    auto *worker = new GetProduct(kQueries);
    QEventLoop loop;
    int delivered = -1;
    QStringList lines;
    QObject::connect(worker, &GetProduct::singal_state, &loop, [&](const QString &line) { lines << line; });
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Client
{
    Client(const char *name, std::function<int()> run, int expectGood, bool relayed = false)
        : name(name), run(std::move(run)), expectGood(expectGood), relayed(relayed)
    {
    }

    const char *name;
    std::function<int()> run; // returns good answers (or, for GetProduct, offers delivered)
    int expectGood;           // -1: any number above 0
    bool relayed;             // through the QuickAckRelay
    std::vector<double> wall, simCpu, ownCpu;
    std::vector<int> calls;
    double rate(int n) const { return n * 1000.0 / median(wall); }
};

} // namespace

int main(int argc, char *argv[])
{
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--runs") == 0)
            runs = qMax(1, QByteArray(argv[i + 1]).toInt());

    QCoreApplication app(argc, argv);
    ScratchDir scratch(false); // cookie.txt goes into this working folder

    Simulator sim;
    QString error;
    // The simulator prints its address line on the standard output it
    // inherits: give it /dev/null, so that only the tables go there.
    std::fflush(stdout);
    const int savedOut = ::dup(1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 1);
    const bool started = sim.start(&error);
    ::dup2(savedOut, 1);
    ::close(savedOut);
    ::close(devNull);
    if (!started || !sim.become_platform(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 simPid = find_simulator_pid();
    QuickAckRelay relay;
    const quint16 relayPort = relay.start(quint16(QUrl(sim.base()).port()));
    if (!relayPort) {
        std::fprintf(stderr, "relay did not start\n");
        return 1;
    }
    const QString relayBase = QStringLiteral("https://127.0.0.1:%1").arg(relayPort);

    sim.config({{QStringLiteral("page_size"), 40}, {QStringLiteral("applied_page_size"), 10}});
    const CookieMap cookies = sim.new_session(QStringLiteral("bench"));
    write_cookie_file(cookies);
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

    Session s;
    for (const CookieMap::Entry &e : cookies) {
        if (!s.cookie.isEmpty())
            s.cookie += "; ";
        s.cookie += e.first.toUtf8() + '=' + e.second.toUtf8();
    }
    s.token = cookies.value(QStringLiteral("_tb_token_")).toUtf8();
    Session viaRelay = s;
    s.referer = (sim.base() + QLatin1Char('/')).toUtf8();
    viaRelay.referer = (relayBase + QLatin1Char('/')).toUtf8();
    const std::vector<Call> calls = fetch_calls(sim.base());
    const std::vector<Call> relayCalls = fetch_calls(relayBase);
    const int n = int(calls.size());

    // The fetch worker reads the platform's address when it starts its calls;
    // no worker runs while it changes.
    const auto fetch_from = [&](const QString &base) {
        QString why;
        if (platform::TRIAL_BASE() != base && !platform::use_other_platform(base, sim.caFile(), &why))
            std::fprintf(stderr, "%s\n", qPrintable(why));
        return run_getproduct();
    };
    int delivered = 0;
    std::vector<double> postMs, getMs; // client (b), each call
    std::vector<Client> clients{
        {"GetProduct (the program's fetch)", [&] { return delivered = fetch_from(sim.base()); }, -1},
        {"(a) QNAM, new TLS connection a call", [&] { return run_qnam(calls, s, true); }, n},
        {"(b) QNAM, one kept-alive connection", [&] { return run_qnam(calls, s, false, &postMs, &getMs); }, n},
        {"raw socket, kept alive (simulator)", [&] { return run_raw(calls, s); }, n},
        {"raw socket, POST body in 2nd segment", [&] { return run_raw(calls, s, true); }, n},
        {"GetProduct", [&] { return fetch_from(relayBase); }, -1, true},
        {"(b) QNAM, one kept-alive connection", [&] { return run_qnam(relayCalls, viaRelay, false); }, n, true},
        {"raw socket, kept alive", [&] { return run_raw(relayCalls, viaRelay); }, n, true},
    };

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
        for (Client &c : clients) {
            const double sim0 = process_cpu_ms(simPid);
            const double own0 = own_cpu_ms();
            QElapsedTimer t;
            t.start();
            const int good = c.run();
            const double wall = double(t.nsecsElapsed()) / 1e6;
            const double simCpu = process_cpu_ms(simPid) - sim0 - idlePerMs * wall;
            const double ownCpu = own_cpu_ms() - own0;
            const int now = sim.requests().size();
            const int made = now - logged;
            logged = now;
            // GetProduct answers with the number of offers it delivered.
            if ((c.expectGood < 0 ? good <= 0 : good != c.expectGood) || made != n) {
                std::fprintf(stderr, "%s: %d good (expected %d), %d calls (expected %d)\n", c.name, good, c.expectGood,
                             made, n);
                allGood = false;
            }
            if (r < 0)
                continue;
            c.wall.push_back(wall);
            c.simCpu.push_back(simCpu);
            c.ownCpu.push_back(ownCpu);
            c.calls.push_back(made);
        }
    }

    std::printf(
        "Fetch of 3 queries x (1 + %d pages of 40) + applied pages (1 + %d of 10) = %d calls (%d POST, %d GET)\n"
        "against the simulator on 127.0.0.1 over TLS. Median of %d runs, clients taking turns, after a warm-up.\n",
        kPages, kAppliedPages, n, 3 * (kPages + 1), kAppliedPages + 1, runs);
    const auto table = [&](bool relayed) {
        std::printf("\n%-37s %8s %8s %8s %9s %9s %6s\n", relayed ? "through a relay that ACKs at once" : "client",
                    "wall ms", "calls/s", "ms/call", "sim CPU", "own CPU", "calls");
        std::printf("%-37s %8s %8s %8s %9s %9s %6s\n", "", "", "", "", "ms/call", "ms/call", "seen");
        for (const Client &c : clients) {
            if (c.relayed != relayed)
                continue;
            const double wall = median(c.wall);
            std::printf("%-37s %8.1f %8.1f %8.2f %9.3f %9.3f %6d\n", c.name, wall, c.rate(n), wall / n,
                        median(c.simCpu) / n, median(c.ownCpu) / n, *std::min_element(c.calls.begin(), c.calls.end()));
        }
    };
    table(false);
    std::printf("\nclient (b), each call: POST median %.2f ms (%zu calls), GET median %.2f ms (%zu calls)\n",
                median(postMs), postMs.size(), median(getMs), getMs.size());
    const double product = clients[0].rate(n), a = clients[1].rate(n), b = clients[2].rate(n), raw = clients[3].rate(n);
    std::printf("\ngoal: GetProduct >= 1.5x client (a): %.2fx  %s\n", product / a,
                product / a >= 1.5 ? "met" : "MISSED");
    std::printf("goal: GetProduct >= 0.9x client (b): %.2fx  %s\n", product / b, product / b >= 0.9 ? "met" : "MISSED");
    std::printf("simulator's own speed (raw kept-alive client): %.0f calls/s; GetProduct reaches %.1f%% of it.\n", raw,
                100 * product / raw);
    std::printf("GetProduct: %.2f ms a call, of which simulator CPU %.2f ms and this process's CPU %.2f ms;\n"
                "the rest is waiting. It delivered %d offers (3 x 800, less repeats and offers applied for).\n",
                1000.0 / product, median(clients[0].simCpu) / n, median(clients[0].ownCpu) / n, delivered);

    table(true);
    const double relayedProduct = clients[5].rate(n), relayedB = clients[6].rate(n);
    std::printf("\nwhat if the POST wait were gone: GetProduct %.2fx client (a), %.2fx client (b) through the relay\n",
                relayedProduct / a, relayedProduct / relayedB);

    std::printf("\nsim CPU = the simulator's user+system time during the run (all its threads), less its idle rate\n"
                "(%.2f ms/s; /proc counts 10 ms ticks), per call; own CPU = this process's (the fetch worker\n"
                "included), per call; 2 cores.\n"
                "\"POST body in 2nd segment\" sends each POST's headers, waits until they have left, then the body,\n"
                "as Qt's HTTP client does (the body reaches its network thread through a queued round trip).\n"
                "The relay (in this process, TLS passing through) acknowledges each segment at once (TCP_QUICKACK)\n"
                "and adds a hop; it shows what the clients reach once the POST no longer waits.\n",
                idlePerMs * 1000);
    return allGood ? 0 : 1;
}
