// Workers' lifetime: a replaced worker runs to its end and is freed then; the
// program quits promptly and cleanly while workers wait on the platform.

#include "testsupport.h"
#include "workers.h"

#include <QtTest>

#include <atomic>

// Drives the workers registry in two ways: with threads made inside this process, and through two
// probe programs run as children against a simulator that holds their calls.
class TestWorkers : public QObject
{
    Q_OBJECT

private slots:
    void replacedWorkerRunsToItsEnd();
    void quittingStopsWaitingWorkers();
    void quittingDuringFetchesAndRun();
};

void TestWorkers::replacedWorkerRunsToItsEnd()
{
    // release keeps both thread bodies in their sleep loop until the test lets them go, so both
    // are running when the second replaces the first.
    std::atomic<int> finishedRuns{0};
    std::atomic<bool> release{false};
    // The QPointer clears itself when its QThread is deleted, which is how the last check sees
    // that both threads were freed.
    QPointer<QThread> latest; // as the main window keeps only the latest worker of a kind
    const auto start = [&] {
        QThread *w = QThread::create([&] {
            while (!release)
                QThread::msleep(5);
            ++finishedRuns;
        });
        // No code in the test deletes the thread; it expects workers to count it in alive() and to
        // free it once it finishes.
        workers::adopt(w);
        w->start();
        latest = w;
        return QPointer<QThread>(w);
    };
    const QPointer<QThread> first = start();
    const QPointer<QThread> second = start(); // replaces the first in `latest`
    QCOMPARE(latest, second);
    QTest::qWait(50);
    QVERIFY(first && first->isRunning()); // replaced, still running, still alive
    QCOMPARE(workers::alive(), 2);
    release = true;
    // Polls, because the count drops only after each thread has finished and been freed.
    QTRY_COMPARE(workers::alive(), 0); // each freed after it finished
    QCOMPARE(finishedRuns.load(), 2);
    QVERIFY(!first && !second);
}

void TestWorkers::quittingStopsWaitingWorkers()
{
    Simulator sim;
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    // A 60 s hold is far beyond the 10 s and 2 s limits below, so the test passes only if quitting
    // interrupts the waiting calls.
    sim.fault(QStringLiteral("/slow"), QStringLiteral("delay"), {{QStringLiteral("seconds"), 60}});
    sim.fault(QStringLiteral("/pic/slow.png"), QStringLiteral("delay"), {{QStringLiteral("seconds"), 60}});

    ScratchDir scratch;
    QProcess probe;
    probe.setWorkingDirectory(scratch.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the probe show its main window without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(QUORBEL_EXIT_PROBE), {sim.base(), sim.caFile()});
    QVERIFY(probe.waitForStarted());
    QVERIFY(probe.waitForReadyRead(10000));
    QVERIFY(probe.readAllStandardOutput().contains("closing"));
    // Timed from the "closing" line, so only the shutdown is measured and not the startup.
    QElapsedTimer sinceClose;
    sinceClose.start();
    QVERIFY(probe.waitForFinished(10000));
    const qint64 ms = sinceClose.elapsed();
    const QByteArray err = probe.readAllStandardError();
    // Each SlowWorker prints this only after it sees an interruption request and leaves its loop.
    QCOMPARE(probe.readAllStandardOutput().count("worker ended"), 2); // stopped, not cut off at exit
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    // Qt prints this when a QThread object is destroyed while its thread still runs.
    QVERIFY2(!err.contains("Destroyed while thread"), err.constData());
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
    // Both workers and the preview's picture download had a call in flight.
    QStringList paths;
    for (const QJsonValue &r : sim.requests())
        paths << r.toObject().value(QStringLiteral("path")).toString();
    // Each worker loop sends a new request every round, so two is the least expected.
    QVERIFY2(paths.count(QStringLiteral("/slow")) >= 2, qPrintable(paths.join(u' ')));
    QVERIFY2(paths.contains(QStringLiteral("/pic/slow.png")), qPrintable(paths.join(u' ')));
}

void TestWorkers::quittingDuringFetchesAndRun()
{
    Simulator sim;
    QString error;
    QVERIFY2(sim.start(&error), qPrintable(error));
    // The platform holds every search and gateway call for a minute.
    sim.fault(QStringLiteral("/api3/call"), QStringLiteral("delay"), {{QStringLiteral("seconds"), 60}});
    sim.fault(QStringLiteral("/h5/mtop.taobao.tbtry.item.detail2/1.0/"), QStringLiteral("delay"),
              {{QStringLiteral("seconds"), 60}});

    ScratchDir scratch;
    // The file goes into the scratch directory, which is also the probe's working directory.
    write_cookie_file(sim.new_session());
    QProcess probe;
    probe.setWorkingDirectory(scratch.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(QUORBEL_LOAD_EXIT_PROBE), {sim.base(), sim.caFile()});
    QVERIFY(probe.waitForStarted());
    QByteArray out;
    QElapsedTimer sinceClose;
    // Output is gathered over many reads because "closing" may follow other output; the clock
    // starts on the first read that contains it.
    QVERIFY(QTest::qWaitFor(
        [&] {
            probe.waitForReadyRead(50);
            out += probe.readAllStandardOutput();
            if (out.contains("closing") && !sinceClose.isValid())
                sinceClose.start();
            return sinceClose.isValid();
        },
        20000));
    QVERIFY(probe.waitForFinished(10000));
    const qint64 ms = sinceClose.elapsed();
    out += probe.readAllStandardOutput();
    const QByteArray err = probe.readAllStandardError();
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QVERIFY2(out.contains("event loop ended"), out.constData());
    // Any of these in standard error fails the test: Qt thread warnings and sanitizer reports.
    for (const char *report :
         {"Destroyed while thread", "QThread", "AddressSanitizer", "runtime error", "LeakSanitizer"})
        QVERIFY2(!err.contains(report), err.constData());
    QVERIFY2(ms < 2000, qPrintable(QString::number(ms)));
    qInfo("from closing the window to the end of the process: %lld ms", ms);

    // All three had a call waiting on the platform when the window closed.
    int searches = 0, gateway = 0;
    for (const QJsonValue &r : sim.requests()) {
        const QString path = r.toObject().value(QStringLiteral("path")).toString();
        // The comparison adds 0 or 1.
        searches += path == QLatin1String("/api3/call");
        gateway += path.startsWith(QLatin1String("/h5/"));
    }
    // Exact counts, so a call sent again during shutdown would fail the test.
    QCOMPARE(searches, 2);
    QCOMPARE(gateway, 1);
}

QTEST_GUILESS_MAIN(TestWorkers)
#include "tst_workers.moc"
