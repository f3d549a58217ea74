// The daily run's speed: `quorbel-cli apply` as a timer starts it (a process
// of its own: the fetch of one category, then 15 offers followed and applied
// for, the run recorded in a journal that holds a year of daily use), against
// the platform simulator behind a relay that holds every byte back 15 ms each
// way (a 30 ms round trip, as to a distant platform), beside a replay of the
// very calls that run made (the simulator's own log of them, byte for byte)
// on one kept-alive TLS connection through the same relay: the least any
// client could take for them. Median of several runs, taking turns.
//
// Usage: daily_bench [--runs N] [--delay-ms MS]   (bench/daily.sh builds and runs it)
// BASE_CLI_DEMO=path: also times another build's quorbel-cli-demo (one
// without the journal, say) in the same rounds.

#include "benchsupport.h"
#include "journal/journal.h"
#include "journalsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>

using bench::median;

namespace {

constexpr int kOffers = 15;
constexpr int kYearOfCalls = 11000;

// Replays the logged requests, in order, on one kept-alive TLS connection to
// 127.0.0.1:`port`, each written whole and its answer read by its
// Content-Length; the number answered 200.
int replay(const QJsonArray &requests, quint16 port, const QString &caFile, double *ms)
{
    QElapsedTimer t;
    t.start();
    QSslSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(caFile));
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForEncrypted(10000)) {
        std::fprintf(stderr, "replay: %s\n", qPrintable(socket.errorString()));
        return 0;
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    int good = 0;
    QByteArray buffer;
    for (const QJsonValue &v : requests) {
        const QJsonObject r = v.toObject();
        QByteArray request = r.value(QStringLiteral("method")).toString().toLatin1() + ' ' +
                             r.value(QStringLiteral("target")).toString().toUtf8() + " HTTP/1.1\r\n";
        for (const QJsonValue &h : r.value(QStringLiteral("headers")).toArray())
            request += h.toArray().at(0).toString().toUtf8() + ": " + h.toArray().at(1).toString().toUtf8() + "\r\n";
        request += "\r\n" + QByteArray::fromBase64(r.value(QStringLiteral("body_b64")).toString().toLatin1());
        socket.write(request);
        QByteArray head, body;
        if (!bench::read_answer(socket, buffer, &head, &body))
            return good;
        good += head.mid(9, 3) == "200";
    }
    *ms = double(t.nsecsElapsed()) / 1e6;
    return good;
}

struct Timed
{
    const char *name;
    std::vector<double> ms;
};

} // namespace

int main(int argc, char *argv[])
{
    int runs = 7;
    double delayMs = 15;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--runs") == 0)
            runs = QByteArray(argv[i + 1]).toInt();
        if (qstrcmp(argv[i], "--delay-ms") == 0)
            delayMs = QByteArray(argv[i + 1]).toDouble();
    }
    if (runs < 1 || runs > 20) {
        std::fprintf(stderr, "usage: daily_bench [--runs N (1 to 20)] [--delay-ms MS]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QString cliDemo = QStringLiteral(QUORBEL_CLI_DEMO);
    const QString baseDemo = qEnvironmentVariable("BASE_CLI_DEMO");
    Simulator sim;
    if (!bench::start_simulator(sim))
        return 1;
    sim.config({{QStringLiteral("daily_limit"), 1000}});

    // Offers enough for every run to apply for 15 new ones.
    const int programs = baseDemo.isEmpty() ? 1 : 2;
    const int offers = kOffers * programs * (runs + 1);
    QByteArrayList records;
    for (int i = 0; i < offers; ++i)
        records << QStringLiteral("{\"id\":%1,\"title\":\"试用商品%2\",\"price\":%3,\"totalNum\":1,\"requestNum\":1,"
                                  "\"startTime\":0,\"endTime\":0,\"pic\":\"//x/1.jpg\"}")
                       .arg(8200000000LL + i)
                       .arg(i)
                       .arg(10 + i)
                       .toUtf8();
    sim.control_raw(QStringLiteral("/__sim/catalogue"),
                    "{\"query\":\"cateId2=6\",\"offers\":[" + records.join(',') + "]}");

    // The relay, 15 ms each way.
    QProcess relay;
    relay.start(QStringLiteral("python3"),
                {QStringLiteral(QUORBEL_SOURCE_DIR "/bench/delayrelay.py"), QStringLiteral("--to"),
                 sim.base().section(u':', -1), QStringLiteral("--delay-ms"), QString::number(delayMs)});
    if (!relay.waitForReadyRead(10000)) {
        std::fprintf(stderr, "the relay did not start: %s\n", relay.readAllStandardError().constData());
        return 1;
    }
    const quint16 relayPort =
        quint16(QJsonDocument::fromJson(relay.readLine()).object().value(QStringLiteral("port")).toInt());

    QTemporaryDir scratch;
    const QString info = scratch.filePath(QStringLiteral("simulator.json"));
    {
        QFile f(info);
        f.open(QIODevice::WriteOnly);
        f.write(
            QJsonDocument(QJsonObject{{QStringLiteral("base"), QStringLiteral("https://127.0.0.1:%1").arg(relayPort)},
                                      {QStringLiteral("ca"), sim.caFile()},
                                      {QStringLiteral("spki"), sim.spki()},
                                      {QStringLiteral("domain"), sim.domain()}})
                .toJson());
    }
    // An account folder as a year of daily runs leaves it.
    const QString year = scratch.filePath(QStringLiteral("year"));
    QDir().mkpath(year);
    if (!bench::make_journal(year, kYearOfCalls))
        return 1;
    QDir::setCurrent(year);
    write_cookie_file(sim.new_session(QStringLiteral("bench")));

    std::vector<Timed> timed{{"quorbel-cli apply (this build)", {}}, {"replay of its calls, kept alive", {}}};
    if (!baseDemo.isEmpty())
        timed.push_back({"quorbel-cli apply (BASE_CLI_DEMO)", {}});
    std::vector<int> callsPerRun;
    int connections = 0; // the program's TLS connections in a run
    bool allGood = true;
    for (int r = -1; r < runs; ++r) {
        for (int p = 0; p < programs; ++p) {
            // A fresh copy of the account: the year's journal, the session.
            const QString folder = scratch.filePath(QStringLiteral("run%1-%2").arg(r + 1).arg(p));
            QDir().mkpath(folder);
            for (const QString &name : {journal::kFileName, QStringLiteral("cookie.txt")})
                QFile::copy(QDir(year).filePath(name), QDir(folder).filePath(name));
            const int logged = sim.requests().size();
            QProcess cli;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(QStringLiteral("DISPLAY"));
            cli.setProcessEnvironment(env);
            QElapsedTimer t;
            t.start();
            cli.start(p == 0 ? cliDemo : baseDemo,
                      {QStringLiteral("--platform-info"), info, QStringLiteral("-C"), folder, QStringLiteral("apply"),
                       QStringLiteral("-c"), QStringLiteral("cateId2=6"), QStringLiteral("--sort"),
                       QStringLiteral("price")});
            cli.waitForFinished(120000);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            const QByteArray out = cli.readAllStandardOutput();
            if (cli.exitCode() != 0 || out.count("申请成功，请等待开奖！") != kOffers) {
                std::fprintf(stderr, "run %d: exit %d, %d applications\n%s\n", r, cli.exitCode(),
                             int(out.count("申请成功，请等待开奖！")), cli.readAllStandardError().constData());
                allGood = false;
            }
            const QJsonArray log = sim.requests();
            QJsonArray made;
            for (int i = logged; i < log.size(); ++i)
                made.append(log.at(i));
            if (r >= 0)
                timed[p == 0 ? 0 : 2].ms.push_back(ms);
            if (p != 0)
                continue;
            double replayed = 0;
            const int good = replay(made, relayPort, sim.caFile(), &replayed);
            if (good != made.size()) {
                std::fprintf(stderr, "replay: %d of %d answered 200\n", good, int(made.size()));
                allGood = false;
            }
            if (r >= 0) {
                timed[1].ms.push_back(replayed);
                callsPerRun.push_back(int(made.size()));
                QSet<int> ports;
                for (const QJsonValue &call : made)
                    ports.insert(call.toObject().value(QStringLiteral("peer_port")).toInt());
                connections = int(ports.size());
            }
        }
    }
    relay.closeWriteChannel();
    relay.waitForFinished(5000);

    std::printf(
        "The daily run from a timer: quorbel-cli apply -c cateId2=6 (the fetch, then %d offers followed and\n"
        "applied for), its journal holding a year of daily use (%d calls), through a relay adding %.0f ms each\n"
        "way (a %.0f ms round trip), against a replay of the same calls on one kept-alive TLS connection\n"
        "through it. Median of %d runs after a warm-up, taking turns; %d calls a run, on %d TLS\n"
        "connections of the program's (the replay: one).\n\n",
        kOffers, kYearOfCalls, delayMs, 2 * delayMs, runs, callsPerRun.empty() ? 0 : callsPerRun.front(), connections);
    for (const Timed &x : timed)
        std::printf("  %-36s %8.0f ms\n", x.name, median(x.ms));
    const double ratio = median(timed[0].ms) / median(timed[1].ms);
    std::printf("\ngoal: the daily run within 1.15x the kept-alive replay of its calls: %.3fx  %s\n", ratio,
                ratio <= 1.15 ? "met" : "MISSED");
    if (!baseDemo.isEmpty())
        std::printf("this build against BASE_CLI_DEMO: %.3fx\n", median(timed[0].ms) / median(timed[2].ms));
    return allGood ? 0 : 1;
}
