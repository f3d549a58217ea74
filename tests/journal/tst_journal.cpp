// The journal of runs (history.sqlite) against the platform simulator: runs
// of every kind recorded call for call as the platform saw them, the day's
// count across runs at China's midnight whatever the time zone, a run killed
// mid-way, several programs writing at once, and every fault of the file
// (damaged, read-only, a full disk, locked) met without stopping a run or
// losing the old file; never a secret of the session in it.

#include "apply/applyproduct.h"
#include "journal/database.h"
#include "journal/history.h"
#include "journal/runjournal.h"
#include "session/cookiefile.h"
#include "testsupport.h"

#include <QtTest>

#include <QProcess>
#include <QUrlQuery>

#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Builds `count` apply entries starting at `from`: entry i carries the id string 100+i and the
// title 试用商品i. These match the offers that init() loads into the simulator, so entries(4, 4) gives
// ids 104 to 107.
QVector<ApplyEntry> entries(int from, int count)
{
    QVector<ApplyEntry> out;
    for (int i = from; i < from + count; ++i)
        out.append({QString::number(100 + i), QStringLiteral("试用商品%1").arg(i)});
    return out;
}

// A gateway call as the platform saw it: "follow_shop 101" or "apply 101".
QString seen_call(const QJsonObject &request)
{
    // Reads the call back the way the request carried it. The `data` query item is fully
    // percent-decoded and parsed as JSON. For a follow call, the offer is its tryItemId; otherwise
    // `param` is itself a JSON string that holds the offer's id.
    const QString path = request.value(QStringLiteral("path")).toString();
    const QUrlQuery query(request.value(QStringLiteral("query")).toString());
    const QJsonObject data =
        QJsonDocument::fromJson(query.queryItemValue(QStringLiteral("data"), QUrl::FullyDecoded).toUtf8()).object();
    // Any path other than the follow path is read as an application, so callers pass only gateway
    // requests (see gateway_requests).
    if (path == kFollowPath)
        return QStringLiteral("follow_shop ") + data.value(QStringLiteral("tryItemId")).toString();
    const QJsonObject param = QJsonDocument::fromJson(data.value(QStringLiteral("param")).toString().toUtf8()).object();
    return QStringLiteral("apply ") + param.value(QStringLiteral("id")).toString();
}

// Keeps only the requests whose path starts with /h5/ and drops every other path the simulator
// logged. As a result, its indices line up one-to-one with the calls the journal records.
QJsonArray gateway_requests(const QJsonArray &log)
{
    QJsonArray out;
    for (const QJsonValue &r : log) {
        if (r.toObject().value(QStringLiteral("path")).toString().startsWith(QLatin1String("/h5/")))
            out.append(r);
    }
    return out;
}

// The platform's side in the same "step offerId" form that recorded_calls produces, so the two
// lists can be compared directly with QCOMPARE.
QStringList seen_calls(const QJsonArray &log)
{
    QStringList out;
    for (const QJsonValue &r : gateway_requests(log))
        out << seen_call(r.toObject());
    return out;
}

// What the journal of a folder holds, oldest first.
QVector<journal::CallRow> recorded(const QString &folder)
{
    // A journal that cannot be opened reads as no rows at all. Tests that expect rows then fail on
    // the count instead of here.
    const Result<journal::History> history = journal::History::open(folder, nullptr);
    if (!history)
        return {};
    return history->calls(journal::Filter(), false).value();
}

QVector<journal::RunRow> recorded_runs(const QString &folder)
{
    // Same as recorded(), but for the run rows: an unopenable journal gives an empty list.
    const Result<journal::History> history = journal::History::open(folder, nullptr);
    if (!history)
        return {};
    return history->runs(journal::Filter()).value();
}

// Builds "step offerId" from the stored step's key, e.g. "apply 101", mirroring seen_call.
QStringList recorded_calls(const QVector<journal::CallRow> &rows)
{
    QStringList out;
    for (const journal::CallRow &row : rows)
        out << journal::key(row.call.step) + u' ' + row.call.offerId;
    return out;
}

// "apply success SUCCESS 200" for each call.
QStringList outcomes(const QVector<journal::CallRow> &rows)
{
    // An empty code leaves two spaces between outcome and status. An example is "apply
    // server_error  500" in the server-errors row.
    QStringList out;
    for (const journal::CallRow &row : rows)
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(journal::key(row.call.step), journal::key(row.call.outcome), row.call.code)
                   .arg(row.call.httpStatus);
    return out;
}

// Returns an empty array when the file is missing or cannot be opened. Before/after comparisons
// therefore treat "no journal" as empty bytes on both sides.
QByteArray file_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Successful applications put into the journal of `folder` at `when`, as a run would record them.
void record_successes(const QString &folder, int count, qint64 when)
{
    // The clock given to the RunJournal always returns `when`, so the run's start, its end and
    // each call carry that instant and fall on its China day. Messages from the journal only go to
    // qWarning and never fail a test.
    journal::RunJournal run(
        folder, journal::Origin::CommandLine, count, [](const QString &line) { qWarning("%s", qPrintable(line)); },
        [when] { return when; });
    for (int i = 0; i < count; ++i) {
        journal::Call call;
        // Ids from 900 upwards keep these calls apart from the simulator's offers (100 to 119) in
        // listings.
        call.offerId = QString::number(900 + i);
        call.title = QStringLiteral("早先的商品%1").arg(i);
        call.outcome = journal::Outcome::Success;
        call.code = QStringLiteral("SUCCESS");
        call.httpStatus = 200;
        call.sentMs = when;
        run.record(call);
    }
    // Ending the run marks it finished. A run left unended reads back as Interrupted, as
    // killedMidRun shows.
    run.end(journal::Ending::Done);
}

// A moment given as China's local time ("2026-03-07 23:59").
qint64 china(const char *text)
{
    // The text is parsed as a local wall clock and relabelled UTC, then China's offset is
    // subtracted, so the result is the instant the text names in China whatever TZ is. For
    // example, "2026-03-07 23:59" becomes 15:59 UTC, as in the UTC row of dayBoundary_data.
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
    t.setTimeSpec(Qt::UTC);
    return t.toMSecsSinceEpoch() - journal::kChinaOffsetMs;
}

// The demo command-line program, pointed at the test's simulator.
QString g_infoFile;

// Starts the demo CLI without DISPLAY or QT_QPA_PLATFORM from the test's environment. Its working
// directory and its -C folder are both `folder`. --platform-info points it at the simulator file
// written in initTestCase, which must have run first.
void start_cli(QProcess &p, const QString &folder, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(QStringLiteral(QUORBEL_CLI_DEMO),
            QStringList{QStringLiteral("--platform-info"), g_infoFile, QStringLiteral("-C"), folder} + args);
}

// Runs the CLI to completion through finish(), allowing it 60000 ms, and returns what it printed
// and its exit status.
Ran cli(const QString &folder, const QStringList &args)
{
    QProcess p;
    start_cli(p, folder, args);
    return finish(p, 60000);
}

// The cateId2=6 query is the one under which init() loads the catalogue. The offers' prices rise
// with their ids, so sorting by price lists them from id 100 up.
const QStringList kApplyArgs{QStringLiteral("apply"), QStringLiteral("-c"), QStringLiteral("cateId2=6"),
                             QStringLiteral("--sort"), QStringLiteral("price")};

// A tmpfs of `kilobytes` over `folder` in a private mount namespace of this
// thread (and of the threads it starts): a disk that fills up.
class SmallDisk
{
public:
    // Needs root. unshare(CLONE_NEWNS) gives this thread its own mount namespace, and remounting /
    // as recursive-private keeps the tmpfs from propagating out of it. On any failure, m_why holds
    // the reason and ok() stays false, which fullDisk reports through QVERIFY2.
    SmallDisk(const QString &folder, int kilobytes) : m_folder(QFile::encodeName(folder))
    {
        if (::geteuid() != 0) {
            m_why = QStringLiteral("mounting a small disk needs root (as the tests run in CI)");
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_why = QStringLiteral("no private mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        // For 256 this gives "size=256k,mode=0700": a tmpfs capped at 256 KiB that only its owner
        // can enter.
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) != 0) {
            m_why = QStringLiteral("mount tmpfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        m_ok = true;
    }
    ~SmallDisk()
    {
        // Lazy detaching lets the unmount go through even while files on the tmpfs are still open.
        // It is only done when the mount succeeded.
        if (m_ok)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool ok() const { return m_ok; }
    QString why() const { return m_why; }

private:
    // Kept in the file-system encoding because mount() and umount2() take a C path.
    QByteArray m_folder;
    // True only after all three steps of the constructor succeeded. The destructor unmounts only
    // in that case.
    bool m_ok = false;
    QString m_why;
};

// Fills the disk of `folder` to its last byte.
void fill_disk(const QString &folder)
{
    // An open failure returns silently and leaves the disk as it is. The filler file stays open
    // until the function returns.
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly))
        return;
    const QByteArray block(4096, 'x');
    // Writes 4 KiB blocks until one fails and then single bytes, so the room left over from the
    // last partial block is used too. The flush after each write makes a full disk show at that
    // write rather than later, while the data is still buffered.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    while (filler.write("x", 1) == 1 && filler.flush()) {
    }
}

} // namespace

// Each test gets a fresh scratch folder with a new session's cookie file and a simulator whose
// catalogue holds twenty offers. Runs happen either in-process through run() or as CLI children
// through start_cli().
class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // Destroys this test's ScratchDir so that the next init() starts from a new folder.
    void cleanup() { scratch.reset(); }

    void dayBoundary_data();
    void dayBoundary();
    void runsAsThePlatformSawThem_data();
    void runsAsThePlatformSawThem();
    void dayCount_data();
    void dayCount();
    void killedMidRun();
    void writersAtOnce();
    void damaged_data();
    void damaged();
    void readOnlyFolder_data();
    void readOnlyFolder();
    void fullDisk();
    void locked();
    void unreadable_data();
    void unreadable();
    void noSecrets();
    void historyCommand();
    void historyCommandUsage_data();
    void historyCommandUsage();

private:
    // Runs the apply worker in this process as the window's run. `told` collects the journal's
    // messages when given; ignoreHistory is the run's --ignore-history.
    QStringList run(const QVector<ApplyEntry> &list, QStringList *told = nullptr, bool ignoreHistory = false);

    // The account folder of the current test, recreated by init() for every test function.
    std::unique_ptr<ScratchDir> scratch;
    // Lives for the whole test case and holds the simulator info file that g_infoFile names.
    QTemporaryDir infoDir;
    CookieMap session;
};

void TestJournal::initTestCase()
{
    // Written once. Every CLI child started by start_cli() reads it.
    g_infoFile = write_simulator_info(infoDir.path());
}

void TestJournal::init()
{
    Simulator &sim = the_simulator();
    // Created before the catalogue and the cookie file are written, so both land in the new
    // folder.
    scratch.reset(new ScratchDir(false));
    sim.reset();
    // Twenty offers the gateway knows, ids 100 to 119, as the search lists them (cheapest first).
    QByteArrayList records;
    // Prices 10+i rise with the id, so the cheapest-first listing is ids 100 to 119 in order.
    for (int i = 0; i < 20; ++i)
        records << offer_record(QByteArray::number(100 + i), QStringLiteral("试用商品%1").arg(i).toUtf8(),
                                QByteArray::number(10 + i), 1, 1);
    // Loaded under the query cateId2=6, the one that kApplyArgs searches.
    sim.control_raw(QStringLiteral("/__sim/catalogue"),
                    "{\"query\":\"cateId2=6\",\"offers\":[" + records.join(',') + "]}");
    // A new session for each test, written as the cookie file in the scratch folder; fullDisk
    // copies the file from there.
    session = sim.new_session();
    write_cookie_file(session);
}

QStringList TestJournal::run(const QVector<ApplyEntry> &list, QStringList *told, bool ignoreHistory)
{
    QStringList lines;
    ApplyProduct worker(list);
    worker.set_journal(journal::Origin::Window, ignoreHistory);
    // `lines` and `told` are captured by reference. The worker and its connections live only in
    // this function, and run_to_end() waits for the worker before it returns.
    connect(&worker, &ApplyProduct::singal_apply, this, [&](const QString &line) { lines << line; });
    connect(&worker, &ApplyProduct::singal_journal, this, [&](const QString &line) {
        if (told)
            *told << line;
        else
            qWarning("the journal said: %s", qPrintable(line));
    });
    // A run that does not end in time is only warned about. The lines gathered so far are still
    // returned, so later comparisons show what went wrong.
    if (!run_to_end(worker))
        qWarning("the run did not end within a minute");
    return lines;
}

// ---- the platform's day -------------------------------------------------------

void TestJournal::dayBoundary_data()
{
    // Each zone gives four rows around China's midnight between 2026-03-07 and 2026-03-08. A
    // success at 23:59 counts at 23:59 but not at 00:01. A success at 00:01 counts at 00:01 but
    // not at 23:59 the evening before.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("applied"); // a successful application
    QTest::addColumn<qint64>("now");     // when the next run counts
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("localNow"); // the time the user reads, in that zone
    struct Zone
    {
        const char *name;
        const char *before; // 2026-03-07 23:59 China time, read in the zone
        const char *after;  // 2026-03-08 00:01 China time
    };
    // New York switches to summer time on this very day (07:00 UTC), Kiritimati is UTC+14.
    const Zone zones[] = {{"UTC", "2026-03-07 15:59:00", "2026-03-07 16:01:00"},
                          {"America/New_York", "2026-03-07 10:59:00", "2026-03-07 11:01:00"},
                          {"Pacific/Kiritimati", "2026-03-08 05:59:00", "2026-03-08 06:01:00"}};
    for (const Zone &z : zones) {
        // `applied` and `now` are China-time texts turned into instants by china(); `local` is
        // what local_time_text must show for `now` in that zone. In Kiritimati, for example, 23:59
        // China time is 15:59 UTC, which reads 05:59 on the next day there.
        const auto row = [&](const char *what, const char *applied, const char *now, int count, const char *local) {
            QTest::addRow("%s, %s", z.name, what)
                << QByteArray(z.name) << china(applied) << china(now) << count << QString::fromLatin1(local);
        };
        row("23:59 counted at 23:59", "2026-03-07 23:59", "2026-03-07 23:59", 1, z.before);
        row("23:59 not counted at 00:01", "2026-03-07 23:59", "2026-03-08 00:01", 0, z.after);
        row("00:01 counted at 00:01", "2026-03-08 00:01", "2026-03-08 00:01", 1, z.after);
        row("00:01 not counted the day before", "2026-03-08 00:01", "2026-03-07 23:59", 0, z.before);
    }
}

void TestJournal::dayBoundary()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, applied);
    QFETCH(qint64, now);
    QFETCH(int, count);
    QFETCH(QString, localNow);
    // TZ is set and tzset() is called so that the C library's local time follows the zone. The
    // scope guard puts back the previous value even when a QCOMPARE returns early.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", zone);
    ::tzset();
    const auto restore = qScopeGuard([&] {
        qputenv("TZ", previous);
        ::tzset();
    });
    QCOMPARE(journal::local_time_text(now), localNow); // the zone is in force

    // One success at `applied`, in a run whose clock is fixed at that instant.
    record_successes(scratch->path(), 1, applied);
    // Counts the successes on the China day of `now`, so the count is 1 exactly when `applied` and
    // `now` fall on the same China date.
    const Result<int> counted = journal::today_successes(scratch->path(), now);
    QUORBEL_VERIFY_OK(counted);
    QCOMPARE(*counted, count);
    // A run at that moment knows as much.
    journal::RunJournal next(
        scratch->path(), journal::Origin::Window, 15, [](const QString &line) { QFAIL(qPrintable(line)); },
        [now] { return now; });
    // Of the 15 asked for, the allowance is what the day leaves: 15 - 1 = 14 after a success on
    // the same China day, and 15 otherwise.
    const journal::Allowance allowance = next.allowance(15);
    QCOMPARE(allowance.allowed, 15 - count);
    // china_date does not depend on TZ. Before 2026-03-08 00:00 China time it is still the 7th in
    // every zone, even in Kiritimati, where local time already reads the 8th.
    QCOMPARE(journal::china_date(now).toString(Qt::ISODate),
             now < china("2026-03-08 00:00") ? QStringLiteral("2026-03-07") : QStringLiteral("2026-03-08"));
}

// ---- runs, call for call ----------------------------------------------------

void TestJournal::runsAsThePlatformSawThem_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("offers");
    QTest::addColumn<QStringList>("outcomes"); // each recorded call: step, outcome, code, HTTP status
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("tried");

    const QString followed = QStringLiteral("follow_shop success SUCCESS 200");
    const QString applied = QStringLiteral("apply success SUCCESS 200");
    // Each offer gives a follow_shop call and then an apply call, so 3 offers give 6 rows.
    QTest::newRow("all succeed") << "" << 3 << QStringList{followed, applied, followed, applied, followed, applied}
                                 << "done" << 3;
    const QString refused = QStringLiteral("apply refused FAIL_BIZ_APPLY_CHECK_FAIL 200");
    QTest::newRow("refusals") << "refused" << 2 << QStringList{followed, refused, followed, refused} << "done" << 2;
    const QString gone = QStringLiteral("session_gone FAIL_SYS_SESSION_EXPIRED 200");
    // By the expected rows, the first follow and the first apply pass and every later call sees
    // the expiry. The run still makes the calls for all three offers and ends session_gone.
    QTest::newRow("expired login mid-run") << "expired" << 3
                                           << QStringList{followed,
                                                          applied,
                                                          QStringLiteral("follow_shop ") + gone,
                                                          QStringLiteral("apply ") + gone,
                                                          QStringLiteral("follow_shop ") + gone,
                                                          QStringLiteral("apply ") + gone}
                                           << "session_gone" << 3;
    // The second apply hits the validation stop, and the run makes no call for the third offer.
    // That leaves 4 rows and 2 offers tried.
    QTest::newRow("a verification stop")
        << "verify" << 3
        << QStringList{followed, applied, followed, QStringLiteral("apply platform_stop FAIL_SYS_USER_VALIDATE 200")}
        << "platform_stop" << 2;
    // A 500 carries no return code, so the code column stays empty between outcome and status.
    QTest::newRow("server errors") << "down" << 2
                                   << QStringList{followed, QStringLiteral("apply server_error  500"), followed,
                                                  QStringLiteral("apply server_error  500")}
                                   << "done" << 2;
}

void TestJournal::runsAsThePlatformSawThem()
{
    QFETCH(QString, setup);
    QFETCH(int, offers);
    QFETCH(QStringList, outcomes);
    QFETCH(QString, ending);
    QFETCH(int, tried);
    Simulator &sim = the_simulator();
    if (setup == QLatin1String("refused")) {
        sim.fault(kApplyPath, QStringLiteral("ret"),
                  {{QStringLiteral("ret"), QStringLiteral("FAIL_BIZ_APPLY_CHECK_FAIL::apply check fail")}});
    } else if (setup == QLatin1String("expired")) {
        for (const QString &path : {kFollowPath, kApplyPath})
            sim.fault(path, QStringLiteral("ret"),
                      {{QStringLiteral("ret"), QStringLiteral("FAIL_SYS_SESSION_EXPIRED::Session过期")},
                       {QStringLiteral("after"), 1}});
    } else if (setup == QLatin1String("verify")) {
        sim.fault(kApplyPath, QStringLiteral("ret"),
                  {{QStringLiteral("ret"), QStringLiteral("FAIL_SYS_USER_VALIDATE::请验证")},
                   {QStringLiteral("data"), QJsonObject{{QStringLiteral("url"), QStringLiteral("verify")}}},
                   {QStringLiteral("after"), 1}});
    } else if (setup == QLatin1String("down")) {
        sim.fault(kApplyPath, QStringLiteral("status500"));
    }
    // `before` and `after` bracket the whole run, so every recorded time must fall between them.
    const qint64 before = journal::system_now();
    run(entries(0, offers));
    const qint64 after = journal::system_now();

    // `seen` and `rows` share indices because both hold only gateway calls, in the order they were
    // made.
    const QJsonArray seen = gateway_requests(sim.requests());
    const QVector<journal::CallRow> rows = recorded(scratch->path());
    QCOMPARE(recorded_calls(rows), seen_calls(seen));
    QCOMPARE(::outcomes(rows), outcomes);
    for (int i = 0; i < rows.size(); ++i) {
        // Sent when the platform says it received it, answered within the run.
        const qint64 received = qint64(seen.at(i).toObject().value(QStringLiteral("time")).toDouble() * 1000);
        const journal::Call &c = rows.at(i).call;
        // The platform's receipt must fall between the call's send and its answer, with 5 ms slack
        // on each side for the two clocks' rounding.
        QVERIFY2(c.sentMs <= received + 5 && received <= c.sentMs + c.durationMs + 5,
                 qPrintable(QStringLiteral("%1: sent %2 + %3 ms, received %4")
                                .arg(i)
                                .arg(c.sentMs)
                                .arg(c.durationMs)
                                .arg(received)));
        QVERIFY(c.sentMs >= before && c.sentMs + c.durationMs <= after);
        // There are two calls per offer, so row i belongs to offer i/2: rows 4 and 5, for example,
        // are 试用商品2.
        QCOMPARE(c.title, QStringLiteral("试用商品%1").arg(i / 2));
        QVERIFY(!c.words.isEmpty());
    }
    const QVector<journal::RunRow> runs = recorded_runs(scratch->path());
    QCOMPARE(runs.size(), 1);
    QCOMPARE(journal::key(runs.at(0).origin), QStringLiteral("window"));
    QCOMPARE(runs.at(0).given, offers);
    QCOMPARE(runs.at(0).tried, tried);
    // The ending is optional and is set only for a run that has ended, so it is checked before
    // being dereferenced.
    QVERIFY(runs.at(0).ending);
    QCOMPARE(journal::key(*runs.at(0).ending), ending);
    QVERIFY(runs.at(0).startedMs >= before && *runs.at(0).endedMs <= after);
    // Readable by the user alone.
    QCOMPARE(QFileInfo(scratch->file(journal::kFileName)).permissions() & 0x0077, QFileDevice::Permissions());
}

// ---- the day's count before a run -------------------------------------------

void TestJournal::dayCount_data()
{
    // The daily cap is 15. With 12 used, the run may try 15 - 12 = 3 of its 5 offers.
    QTest::addColumn<int>("used");
    QTest::addColumn<bool>("yesterday"); // those applications were on the platform's day before
    QTest::addColumn<bool>("ignore");    // the run ignores the journal (apply --ignore-history)
    QTest::addColumn<QString>("line");   // what the run says first
    QTest::addColumn<int>("tried");
    QTest::newRow("15 used") << 15 << false << false << "今日已成功申请 15 项（见申请记录），本次不再申请" << 0;
    QTest::newRow("12 used") << 12 << false << false << "今日已成功申请 12 项（见申请记录），本次最多再申请 3 项" << 3;
    // Successes on the previous China day do not count, so all 5 offers are tried and no count
    // line opens the run.
    QTest::newRow("15 used yesterday") << 15 << true << false << "" << 5;
    // --ignore-history skips the count, so all 5 offers are tried even with 15 already used today.
    QTest::newRow("15 used, ignored") << 15 << false << true << "" << 5;
    QTest::newRow("none used") << 0 << false << false << "" << 5;
}

void TestJournal::dayCount()
{
    QFETCH(int, used);
    QFETCH(bool, yesterday);
    QFETCH(bool, ignore);
    QFETCH(QString, line);
    QFETCH(int, tried);
    const qint64 now = journal::system_now();
    // One minute before today's China midnight is the last minute of the China day before.
    if (used > 0)
        record_successes(scratch->path(), used,
                         yesterday ? journal::china_day_start(journal::china_date(now)) - 60 * 1000 : now);

    const QStringList lines = run(entries(0, 5), nullptr, ignore);
    // A first line starting with a newline is the run's ordinary start. Here it stands for "no
    // count line" and compares as an empty string.
    QCOMPARE(lines.value(0).startsWith(u'\n') ? QString() : lines.value(0), line);
    // Each offer tried costs two gateway calls.
    QCOMPARE(seen_calls(the_simulator().requests()).size(), 2 * tried);
    // Only when the cap cut a run short after some tries must the run end with the limit message.
    if (tried < 5 && tried > 0)
        QCOMPARE(lines.constLast(), QStringLiteral("\n今日已达到申请上限，请明天再试！"));
    const QVector<journal::RunRow> runs = recorded_runs(scratch->path());
    // The run made by record_successes, when there is one, plus this run.
    QCOMPARE(runs.size(), used > 0 ? 2 : 1);
    QCOMPARE(runs.constLast().tried, tried);
    // Any run that tried fewer than its 5 offers, including one that tried none, ends day_limit.
    QCOMPARE(journal::key(*runs.constLast().ending), tried < 5 ? QStringLiteral("day_limit") : QStringLiteral("done"));
}

// ---- a run killed mid-way ----------------------------------------------------

void TestJournal::killedMidRun()
{
    Simulator &sim = the_simulator();
    // The third application hangs; the program is killed while it waits.
    sim.fault(kApplyPath, QStringLiteral("delay"), {{QStringLiteral("seconds"), 20}, {QStringLiteral("after"), 2}});
    QProcess p;
    // --max=5 lets the run go past the held call, so only the kill stops it.
    start_cli(p, scratch->path(), kApplyArgs + QStringList{QStringLiteral("--max=5")});
    // Six calls: follow and apply for two offers, then the follow and the held apply of the third.
    QTRY_VERIFY_WITH_TIMEOUT(seen_calls(sim.requests()).size() == 6, 30000);
    QTest::qWait(100);
    // SIGKILL gives the program no chance to end its run, so the ending must be worked out when
    // the journal is opened again.
    QCOMPARE(::kill(pid_t(p.processId()), SIGKILL), 0);
    QVERIFY(p.waitForFinished(10000));

    // Every call answered before is in the journal; the one in flight is not.
    const QStringList seen = seen_calls(sim.requests());
    QCOMPARE(seen.size(), 6);
    const QVector<journal::CallRow> rows = recorded(scratch->path());
    // The first five calls: the sixth is the apply still waiting for its answer.
    QCOMPARE(recorded_calls(rows), seen.mid(0, 5));
    // Opened again, it knows the run was interrupted, when, and how far it got.
    const QVector<journal::RunRow> runs = recorded_runs(scratch->path());
    QCOMPARE(runs.size(), 1);
    QVERIFY(runs.at(0).ending);
    QCOMPARE(*runs.at(0).ending, journal::Ending::Interrupted);
    // Only the two offers whose applications were answered count as tried. The third, whose follow
    // was recorded, does not.
    QCOMPARE(runs.at(0).tried, 2);
    // The end of an interrupted run is taken as the end of its last recorded call: sent time plus
    // duration.
    QCOMPARE(*runs.at(0).endedMs, rows.constLast().call.sentMs + rows.constLast().call.durationMs);
    const Ran told = cli(scratch->path(), {QStringLiteral("history")});
    QUORBEL_COMPARE_EXIT(told, 0);
    // The CLI's history lists the interrupted run first, with its origin, the 5 offers given, the
    // 2 tried and the 中断 ending.
    QVERIFY2(told.outLines().value(0).endsWith(QStringLiteral("命令行：5 个商品，申请了 2 个，结束：中断")),
             qPrintable(told.out));
    // Removes the delay so later tests on the shared simulator are not held.
    sim.fault(kApplyPath, QStringLiteral("none"));
}

// ---- several programs at once -------------------------------------------------

void TestJournal::writersAtOnce()
{
    Simulator &sim = the_simulator();
    // The simulator's daily_limit is raised to 100, well above the 12 applications that the three
    // runs make.
    sim.config({{QStringLiteral("daily_limit"), 100}});
    // Calls slow enough for the three runs' records to interleave.
    for (const QString &path : {kFollowPath, kApplyPath})
        sim.fault(path, QStringLiteral("delay"), {{QStringLiteral("seconds"), 0.05}});
    // Two timer runs and the window's run, in the same folder, at the same moment.
    QProcess first, second;
    // Both children search the same catalogue with --max=4, while the window's run below takes
    // offers 104 to 107.
    start_cli(first, scratch->path(), kApplyArgs + QStringList{QStringLiteral("--max=4")});
    start_cli(second, scratch->path(), kApplyArgs + QStringList{QStringLiteral("--max=4")});
    QVERIFY(first.waitForStarted() && second.waitForStarted());
    QStringList told;
    // The window's run happens in this thread while both children run.
    run(entries(4, 4), &told);
    QUORBEL_COMPARE_EXIT(finish(first, 60000), 0);
    QUORBEL_COMPARE_EXIT(finish(second, 60000), 0);
    // No journal message at all: writing at the same time must produce neither a lock report nor a
    // damage report.
    QCOMPARE(told, QStringList());

    // Every call of every run recorded, under its own run, in the order each made them.
    const QJsonArray seen = gateway_requests(sim.requests());
    // Three runs × four offers × two calls = 24.
    QCOMPARE(seen.size(), 24);
    QMap<int, QStringList> byConnection;
    for (const QJsonValue &r : seen)
        byConnection[r.toObject().value(QStringLiteral("peer_port")).toInt()] << seen_call(r.toObject());
    QMap<qint64, QStringList> byRun;
    for (const journal::CallRow &row : recorded(scratch->path()))
        byRun[row.run] << journal::key(row.call.step) + u' ' + row.call.offerId;
    // Joining the groups and then sorting compares the two multisets of calls, whatever the order
    // between runs. The order inside each run is checked below.
    QStringList fromPlatform =
        byConnection.values().value(0) + byConnection.values().value(1) + byConnection.values().value(2);
    QStringList fromJournal = byRun.values().value(0) + byRun.values().value(1) + byRun.values().value(2);
    // Three distinct run ids in the journal, one per program.
    QCOMPARE(byRun.size(), 3);
    fromPlatform.sort();
    fromJournal.sort();
    QCOMPARE(fromJournal, fromPlatform);
    for (const QStringList &calls : byRun) {
        QCOMPARE(calls.size(), 8);
        for (int i = 0; i < 8; i += 2)
            QCOMPARE(calls.at(i + 1).mid(int(qstrlen("apply "))), calls.at(i).mid(int(qstrlen("follow_shop "))));
    }
    for (const journal::RunRow &r : recorded_runs(scratch->path()))
        QCOMPARE(*r.ending, journal::Ending::Done);
    for (const QString &path : {kFollowPath, kApplyPath})
        sim.fault(path, QStringLiteral("none"));
}

// ---- faults of the file --------------------------------------------------------

void TestJournal::damaged_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("why");
    QTest::newRow("not SQLite") << "text"
                                << "文件已损坏或不是 SQLite 数据库";
    QTest::newRow("a failed integrity check") << "pages"
                                              << "完整性检查未通过";
}

void TestJournal::damaged()
{
    QFETCH(QString, damage);
    QFETCH(QString, why);
    const QString path = scratch->file(journal::kFileName);
    if (damage == QLatin1String("text")) {
        // Two hundred lines of text, so the file is sizeable but has no SQLite header.
        scratch->write(journal::kFileName, QByteArray("这不是申请记录，是别的东西\n").repeated(200));
    } else {
        // A good journal of several pages, then one page of it overwritten.
        for (int i = 0; i < 10; ++i)
            record_successes(scratch->path(), 40, journal::system_now() - 86400000LL * (i + 2));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // More than eight 4 KiB pages, so a write near the end lands on data pages rather than the
        // header.
        QVERIFY(f.size() > 8 * 4096);
        // Bytes 100 to 2099 of the third page from the end are overwritten. 100 + 2000 stays
        // within that 4096-byte page.
        f.seek(f.size() - 3 * 4096 + 100);
        f.write(QByteArray(2000, '\x5a'));
    }
    // Taken after the damage: the kept copy must be these exact bytes.
    const QByteArray old = file_bytes(path);
    const qint64 when = journal::system_now();

    QStringList told;
    const QStringList lines = run(entries(0, 1), &told);
    // The run went on as if nothing had happened.
    QCOMPARE(seen_calls(the_simulator().requests()).size(), 2);
    // The application succeeded in spite of the damaged journal.
    QCOMPARE(lines.constLast(), QStringLiteral("    申请成功，请等待开奖！"));
    // The old file kept beside, under a name with the moment, said once; a new journal holds the run.
    const QStringList kept = QDir(scratch->path()).entryList({QStringLiteral("history-damaged-*.sqlite")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(file_bytes(scratch->file(kept.first())), old);
    // Named after the moment it was found, in local time.
    const QDateTime stamp = QDateTime::fromString(kept.first().mid(int(qstrlen("history-damaged-")), 15),
                                                  QStringLiteral("yyyyMMdd-HHmmss"));
    // The stamp must lie within 3 s of the moment the run began.
    QVERIFY2(stamp.isValid() && qAbs(stamp.toMSecsSinceEpoch() - when) < 3000, qPrintable(kept.first()));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(QStringLiteral("申请记录 history.sqlite 已损坏（") + why),
             qPrintable(told.first()));
    QVERIFY2(told.first().endsWith(QStringLiteral("已改名为 %1 保留，并新建了申请记录").arg(kept.first())),
             qPrintable(told.first()));
    // The new journal holds only this run's two calls, not the old successes.
    QCOMPARE(recorded_calls(recorded(scratch->path())),
             (QStringList{QStringLiteral("follow_shop 100"), QStringLiteral("apply 100")}));
}

void TestJournal::readOnlyFolder_data()
{
    QTest::addColumn<int>("earlier"); // successful applications recorded today before; -1: no journal
    QTest::newRow("no journal yet") << -1;
    QTest::newRow("a journal of 3 today") << 3;
}

void TestJournal::readOnlyFolder()
{
    QFETCH(int, earlier);
    // A value of -1 leaves the folder without a journal, and 3 records three successes today.
    if (earlier >= 0)
        record_successes(scratch->path(), earlier, journal::system_now());
    // Empty when there is no journal. The check at the end then demands that none appears.
    const QByteArray before = file_bytes(scratch->file(journal::kFileName));
    QStringList told;
    QStringList lines;
    {
        // `frozen` lives only for the run. The braces close it before the checks.
        ReadOnly frozen(scratch->path());
        QVERIFY2(frozen.ok(), qPrintable(frozen.why()));
        lines = run(entries(0, 2), &told);
    }
    // The run went on, knowing the day's count where the journal could be read.
    QCOMPARE(seen_calls(the_simulator().requests()).size(), 4);
    // With 3 recorded today, the first line gives the count and 15 - 3 = 12 left. Without a
    // journal, the run starts with its ordinary opening line.
    QCOMPARE(lines.value(0), earlier > 0 ? QStringLiteral("今日已成功申请 3 项（见申请记录），本次最多再申请 12 项")
                                         : QStringLiteral("\n开始收藏店铺任务"));
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().startsWith(QStringLiteral("申请记录 history.sqlite 无法写入：")) &&
                 told.first().endsWith(QStringLiteral("，本次申请不做记录")),
             qPrintable(told.first()));
    // The journal is unchanged byte for byte. With none before, there is still none, since both
    // sides are empty.
    QCOMPARE(file_bytes(scratch->file(journal::kFileName)), before);
}

void TestJournal::fullDisk()
{
    // The account's folder on a disk of 256 KiB holding its session and a journal of earlier runs.
    const QString folder = scratch->file(QStringLiteral("account"));
    QVERIFY(QDir().mkpath(folder));
    // The tmpfs is mounted over the new, empty folder, so anything written there earlier would be
    // hidden. The cookie file is therefore copied in only after the mount.
    SmallDisk disk(folder, 256);
    QVERIFY2(disk.ok(), qPrintable(disk.why()));
    QVERIFY(QFile::copy(scratch->file(cookiefile::kFileName), QDir(folder).filePath(cookiefile::kFileName)));
    // Two successes today, written while there is still room.
    record_successes(folder, 2, journal::system_now());
    const QByteArray before = file_bytes(QDir(folder).filePath(journal::kFileName));
    fill_disk(folder);

    // run() takes no folder, so the current directory is moved to the account folder for the run
    // and moved back afterwards.
    QDir::setCurrent(folder);
    QStringList told;
    const QStringList lines = run(entries(0, 2), &told);
    QDir::setCurrent(scratch->path());
    QCOMPARE(seen_calls(the_simulator().requests()).size(), 4);
    QCOMPARE(lines.constLast(), QStringLiteral("    申请成功，请等待开奖！"));
    // The day's count still read, the reason named.
    QCOMPARE(lines.value(0), QStringLiteral("今日已成功申请 2 项（见申请记录），本次最多再申请 13 项"));
    QCOMPARE(told, QStringList{QStringLiteral("申请记录 history.sqlite 无法写入：磁盘已满，本次申请不做记录")});
    // Nothing of the earlier runs lost: once there is room again, all is there.
    QVERIFY(QFile::remove(QDir(folder).filePath(QStringLiteral("filler"))));
    QCOMPARE(recorded(folder).size(), 2);
    // The journal existed with content before the disk was filled.
    QVERIFY(!before.isEmpty());
}

void TestJournal::locked()
{
    record_successes(scratch->path(), 1, journal::system_now());
    // Another program holds the journal's write lock for longer than a run waits.
    QProcess holder;
    // With isolation_level=None, Python's sqlite3 leaves transactions to explicit SQL, so BEGIN
    // EXCLUSIVE takes the lock and keeps it until the process ends, up to the 60 s sleep.
    holder.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                             QStringLiteral("import sqlite3, sys, time\n"
                                                            "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                                            "db.execute('BEGIN EXCLUSIVE')\n"
                                                            "print('locked', flush=True)\n"
                                                            "time.sleep(60)\n"),
                                             scratch->file(journal::kFileName)});
    QByteArray said;
    // Gathers the holder's output until it says "locked", so the run starts only once the lock is
    // held.
    QTRY_VERIFY_WITH_TIMEOUT((said += holder.readAllStandardOutput()) == "locked\n", 10000);
    QStringList told;
    const QStringList lines = run(entries(0, 1), &told);
    // Releases the lock by ending the holder before the journal is read back below.
    holder.kill();
    holder.waitForFinished();
    QCOMPARE(seen_calls(the_simulator().requests()).size(), 2);
    // The count could still be read.
    QCOMPARE(lines.value(0), QStringLiteral("今日已成功申请 1 项（见申请记录），本次最多再申请 14 项"));
    QCOMPARE(told, QStringList{QStringLiteral(
                       "申请记录 history.sqlite 无法写入：另一个程序正占用它（等了 3 秒），本次申请不做记录")});
    // Only the earlier run is there; this run left no row.
    QCOMPARE(recorded_runs(scratch->path()).size(), 1);
}

void TestJournal::unreadable_data()
{
    QTest::addColumn<bool>("ignore");
    QTest::addColumn<QString>("told");
    // When neither writing nor reading works, the day's count is unknown and the run allows the
    // full 15.
    QTest::newRow("counting") << false
                              << "申请记录 history.sqlite 无法写入也无法读取：它不是文件，本次申请不做记录，"
                                 "今日已成功申请的数目未知，本次最多申请 15 项";
    // When the journal is ignored, only the failed write is worth saying.
    QTest::newRow("ignoring the journal") << true << "申请记录 history.sqlite 无法写入：它不是文件，本次申请不做记录";
}

void TestJournal::unreadable()
{
    QFETCH(bool, ignore);
    QFETCH(QString, told);
    // A folder in the journal's place: neither written nor read; the run goes on as before and says why, once.
    QVERIFY(QDir(scratch->path()).mkdir(journal::kFileName));
    QStringList said;
    const QStringList lines = run(entries(0, 2), &said, ignore);
    // In both cases, no count line opens the run.
    QCOMPARE(lines.value(0), QStringLiteral("\n开始收藏店铺任务"));
    QCOMPARE(seen_calls(the_simulator().requests()).size(), 4);
    QCOMPARE(said, QStringList{told});
    // The directory is left in place, not renamed aside the way a damaged file is.
    QVERIFY(QFileInfo(scratch->file(journal::kFileName)).isDir());
}

// ---- nothing secret ----------------------------------------------------------------

void TestJournal::noSecrets()
{
    Simulator &sim = the_simulator();
    // The token has gone stale: the gateway hands out a fresh one, used from then on.
    sim.control(QStringLiteral("/__sim/h5token"), {{QStringLiteral("stale"), true}});
    run(entries(0, 3));
    QStringList secrets;
    for (const CookieMap::Entry &e : session)
        secrets << e.second;
    for (const QJsonValue &r : sim.requests()) {
        // Every cookie value the simulator received, each taken from a [name, value] pair.
        for (const QJsonValue &c : r.toObject().value(QStringLiteral("cookies")).toArray())
            secrets << c.toArray().at(1).toString();
        secrets
            << QUrlQuery(r.toObject().value(QStringLiteral("query")).toString()).queryItemValue(QStringLiteral("sign"));
    }
    // The loop iterates over a copy because it appends to `secrets` while running.
    for (const QString &value : QStringList(secrets))
        secrets << value.section(u'_', 0, 0); // the token part of _m_h5_tk
    secrets.removeDuplicates();
    // Drops empty strings, such as the sign of a request that had none.
    secrets.removeAll(QString());
    QVERIFY(secrets.size() > 10);
    // Three offers × two calls.
    QCOMPARE(recorded(scratch->path()).size(), 6);
    QByteArray bytes;
    // Every file whose name starts with the journal's name, so side files kept beside the database
    // are searched too.
    for (const QString &name : QDir(scratch->path()).entryList({journal::kFileName + u'*'}, QDir::Files))
        bytes += file_bytes(scratch->file(name));
    QVERIFY(bytes.size() > 4096);
    for (const QString &secret : secrets) {
        // Values shorter than 6 characters are skipped, since they could appear in the bytes by
        // chance.
        if (secret.size() >= 6)
            QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(secret));
    }
}

// ---- quorbel-cli history --------------------------------------------------------

void TestJournal::historyCommand()
{
    Simulator &sim = the_simulator();
    // The first apply passes and later ones are refused, so --max=2 gives one success and one
    // refusal.
    sim.fault(kApplyPath, QStringLiteral("ret"),
              {{QStringLiteral("ret"), QStringLiteral("FAIL_BIZ_APPLY_CHECK_FAIL::apply check fail")},
               {QStringLiteral("after"), 1}});
    // A run from the command line; it ends its output with the day's count.
    const Ran applied = cli(scratch->path(), kApplyArgs + QStringList{QStringLiteral("--max=2")});
    QUORBEL_COMPARE_EXIT(applied, 0);
    // One success today, against the cap of 15.
    QCOMPARE(applied.outLines().constLast(), QStringLiteral("今日已成功申请 1 项（每天最多 15 项）"));
    // Another one, later the same day.
    const qint64 now = journal::system_now();
    // A second run, recorded with a single success at `now`.
    record_successes(scratch->path(), 1, now);

    Ran r = cli(scratch->path(), {QStringLiteral("history"), QStringLiteral("--today")});
    QUORBEL_COMPARE_EXIT(r, 0);
    QStringList text = r.outLines();
    QVERIFY2(text.size() == 7, qPrintable(r.out));
    QVERIFY2(text.at(0).endsWith(QStringLiteral("  命令行：2 个商品，申请了 2 个，结束：完成")), qPrintable(r.out));
    QVERIFY2(text.at(1).contains(QRegularExpression(
                 QStringLiteral("^  \\d\\d:\\d\\d:\\d\\d  收藏店铺  成功 +  试用商品0（100）  调用成功$"))),
             qPrintable(text.at(1)));
    QVERIFY2(text.at(4).contains(QRegularExpression(QStringLiteral(
                 "^  \\d\\d:\\d\\d:\\d\\d  申请      已申请过或已达上限  试用商品1（101）  apply check fail$"))),
             qPrintable(text.at(4)));
    QVERIFY2(text.at(5).endsWith(QStringLiteral("命令行：1 个商品，申请了 1 个，结束：完成")), qPrintable(r.out));
    QVERIFY2(text.at(6).endsWith(QStringLiteral("  申请      成功                早先的商品0（900）")),
             qPrintable(r.out));

    r = cli(scratch->path(), {QStringLiteral("history"), QStringLiteral("--format=json")});
    QUORBEL_COMPARE_EXIT(r, 0);
    // One JSON object per call, with no header lines: 4 + 1 = 5.
    QCOMPARE(r.outLines().size(), 5);
    // Index 3 is the fourth call, the refused apply of offer 101.
    const QJsonObject third = QJsonDocument::fromJson(r.outLines().at(3).toUtf8()).object();
    QCOMPARE(third.keys().size(), 13);
    QCOMPARE(third.value(QStringLiteral("offer_id")).toString(), QStringLiteral("101"));
    QCOMPARE(third.value(QStringLiteral("step")).toString(), QStringLiteral("apply"));
    QCOMPARE(third.value(QStringLiteral("outcome")).toString(), QStringLiteral("refused"));
    QCOMPARE(third.value(QStringLiteral("code")).toString(), QStringLiteral("FAIL_BIZ_APPLY_CHECK_FAIL"));
    QCOMPARE(third.value(QStringLiteral("http_status")).toInt(), 200);
    QCOMPARE(third.value(QStringLiteral("origin")).toString(), QStringLiteral("command_line"));
    QCOMPARE(third.value(QStringLiteral("run_ending")).toString(), QStringLiteral("done"));
    // The JSON time is written in UTC, marked by the trailing Z.
    QVERIFY(third.value(QStringLiteral("time")).toString().endsWith(u'Z'));

    // CSV, read back by Python's csv module.
    r = cli(scratch->path(), {QStringLiteral("history"), QStringLiteral("--format"), QStringLiteral("csv"),
                              QStringLiteral("--since"), journal::china_date(now).toString(Qt::ISODate)});
    QUORBEL_COMPARE_EXIT(r, 0);
    QProcess python;
    // Python parses the CSV with newline='' so quoted fields are read as the csv module expects,
    // then prints the rows back as JSON.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import csv, io, json, sys\n"
                                                       "rows = list(csv.reader(io.TextIOWrapper(sys.stdin.buffer, "
                                                       "encoding='utf-8', newline='')))\n"
                                                       "print(json.dumps(rows, ensure_ascii=False))\n")});
    python.write(r.out.toUtf8());
    python.closeWriteChannel();
    const Ran read = finish(python, 10000);
    QUORBEL_COMPARE_EXIT(read, 0);
    const QJsonArray rows = QJsonDocument::fromJson(read.out.toUtf8()).array();
    // A header plus five calls.
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.at(0).toArray().size(), journal::csv_header().size());
    // Row 4 is apply 101. Column 2 holds the title and column 4 the outcome text.
    QCOMPARE(rows.at(4).toArray().at(2).toString(), QStringLiteral("试用商品1"));
    QCOMPARE(rows.at(4).toArray().at(4).toString(), QStringLiteral("已申请过或已达上限"));

    // A day without runs lists nothing.
    r = cli(scratch->path(), {QStringLiteral("history"), QStringLiteral("--until"), QStringLiteral("2020-01-01")});
    QUORBEL_COMPARE_EXIT(r, 0);
    // Completely empty output: no header and no message.
    QCOMPARE(r.out, QString());
    // Clears the refusal fault for the tests that follow on the shared simulator.
    sim.fault(kApplyPath, QStringLiteral("none"));
}

void TestJournal::historyCommandUsage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    // --today conflicts with either end of a date range.
    QTest::newRow("today and since") << QStringList{QStringLiteral("--today"), QStringLiteral("--since=2026-01-01")}
                                     << "--today 不能与 --since 或 --until 同时使用";
    QTest::newRow("not a date") << QStringList{QStringLiteral("--since"), QStringLiteral("2026-13-01")}
                                << "--since 应为日期，如 2026-12-01，而不是“2026-13-01”";
    QTest::newRow("a range backwards") << QStringList{QStringLiteral("--since=2026-02-01"),
                                                      QStringLiteral("--until=2026-01-31")}
                                       << "--until 的日期早于 --since 的日期";
    QTest::newRow("no such format") << QStringList{QStringLiteral("--format=tsv")}
                                    << "没有输出格式“tsv”，可用：text、json、csv";
}

// Each case is a usage error from the history command.
void TestJournal::historyCommandUsage()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    const Ran r = cli(scratch->path(), QStringList{QStringLiteral("history")} + args);
    // Exit status 64 is sysexits' EX_USAGE, and the message starts the error output.
    QUORBEL_COMPARE_EXIT(r, 64);
    QVERIFY2(r.err.startsWith(err), qPrintable(r.err));
    // A rejected command does not create the journal file.
    QVERIFY(!scratch->exists(journal::kFileName));
}

QUORBEL_SIMULATOR_TEST_MAIN(TestJournal, false)

#include "tst_journal.moc"
