// The daily run: the units it writes pass systemd's own check, every
// argument reaches the program as it was given, a real user systemd (in a
// private mount namespace of the test) enables the timer, names the next run
// and runs the service, which applies on the simulator and pushes to a
// receiver; --remove leaves nothing; where no user systemd runs, the crontab
// lines it shows do the same run. The window's "每日自动申请…" through the same.

#include "notifysupport.h"
#include "schedule/schedule.h"
#include "schedule/window/scheduledialog.h"
#include "testsupport.h"

#include <QtTest>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimeEdit>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString g_infoFile;

// Returns the permission bits of path (the low nine bits, so 0600 for owner read and write), or -1
// when lstat fails. It uses lstat, so a symlink reports its own mode and not its target's.
int mode_of(const QString &path)
{
    struct stat st
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// What a program run to its end gave, with the environment given.
Ran run(const QString &program, const QStringList &args, const QProcessEnvironment &env, int ms = 60000)
{
    // The program runs with exactly env, so HOME and XDG_RUNTIME_DIR come from the caller. finish
    // waits on it for at most ms milliseconds, 60000 unless given.
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    return finish(p, ms);
}

// A program that writes its arguments, NUL-separated, to `out`.
QString argument_probe(const QString &folder, const QString &out)
{
    // The probe is a /bin/sh script placed in folder. Each argument is printed followed by a NUL
    // byte, so arguments holding spaces, quotes or newlines stay apart. Each run replaces out with
    // the redirection of the whole loop.
    const QString path = QDir(folder).filePath(QStringLiteral("probe"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + QFile::encodeName(out) + "'\n");
    f.close();
    // Owner-only read, write and execute, so systemd and /bin/sh can exec the script directly.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Every argument ends in NUL, so split gives one trailing empty part, which the loop drops:
// "a\0\0b\0" becomes "a", "", "b", "" and yields ["a", "", "b"], keeping the empty argument. A
// missing file yields a one-word marker list, so a failed QCOMPARE shows that the probe never ran.
QStringList probed(const QString &out)
{
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("(the probe did not run)")};
    QStringList args;
    const QList<QByteArray> parts = f.readAll().split('\0');
    for (int i = 0; i + 1 < parts.size(); ++i)
        args << QString::fromUtf8(parts.at(i));
    return args;
}

// Arguments that mean something to systemd or a shell.
const QStringList kOddWords{QStringLiteral("面膜 礼盒"),   QStringLiteral("50%off"), QStringLiteral("%h%%"),
                            QStringLiteral("$HOME"),       QStringLiteral("${X}"),   QStringLiteral("say \"hi\""),
                            QStringLiteral("back\\slash"), QStringLiteral("it's"),   QStringLiteral(";"),
                            QStringLiteral("-dash"),       QStringLiteral("`date`")};

} // namespace

// Each test runs inside a fresh account folder made current by init. Tests that need a user
// manager start one, and cleanup stops it even when a QVERIFY returns early. Every child process
// gets environment(), so children and in-process schedule calls share the test's home and runtime
// folder.
class TestSchedule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void commandLinesRoundTrip_data();
    void commandLinesRoundTrip();
    void unitsPassSystemdsCheck();
    void argumentsReachTheProgram();
    void fromTheCommandLine();
    void crontabWhereNoUserSystemd();
    void fromTheWindow();
    void windowWithoutUserSystemd();

private:
    // The simulator's catalogue and a fresh session in the account folder.
    void prepare_platform();
    // Starts a user systemd of the test's own; false, with the reason, where it cannot run.
    bool start_systemd(QString *why);
    // Does nothing when no manager runs. Otherwise it asks the manager to exit and kills it if it
    // outlives the wait.
    void stop_systemd();
    QProcessEnvironment environment() const;
    Ran cli(const QStringList &args, const QProcessEnvironment &env);
    QString unit(const QString &suffix) const;

    // Holds the simulator info, home, runtime, verify and probe paths for the whole run.
    // QTemporaryDir deletes it when the test object goes.
    QTemporaryDir m_dir;
    QString m_home;
    QString m_runtime;
    std::unique_ptr<QProcess> m_systemd;
    std::unique_ptr<ScratchDir> m_folder;
    // HOME as it was before initTestCase replaced it; cleanupTestCase puts it back.
    QByteArray m_oldHome;
};

void TestSchedule::initTestCase()
{
    // Written once, and used by cli, by set_program below and by the verify test's Program.
    g_infoFile = write_simulator_info(m_dir);
    // A home of the test's own, where the user's units go; its own runtime folder.
    m_home = m_dir.filePath(QStringLiteral("home"));
    m_runtime = m_dir.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(m_home) && QDir().mkpath(m_runtime));
    // Owner-only (0700), the mode the XDG base directory specification requires of a runtime
    // folder.
    QFile(m_runtime).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_oldHome = qgetenv("HOME");
    qputenv("HOME", m_home.toLocal8Bit());
    // With XDG_CONFIG_HOME unset, configuration paths fall back to the test's HOME.
    qunsetenv("XDG_CONFIG_HOME");
    qputenv("XDG_RUNTIME_DIR", m_runtime.toLocal8Bit());
    // Unset so that no session bus outside the test is used. The manager is reached only through
    // the test's runtime folder.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The window schedules the command-line demo, against this simulator.
    schedule::set_program({QStringLiteral(QUORBEL_CLI_DEMO), {QStringLiteral("--platform-info"), g_infoFile}});
}

void TestSchedule::cleanupTestCase()
{
    // The manager stops first, while HOME and XDG_RUNTIME_DIR still point at the test's folders,
    // which its systemctl call relies on.
    stop_systemd();
    qputenv("HOME", m_oldHome);
    qunsetenv("XDG_RUNTIME_DIR");
}

void TestSchedule::init()
{
    // Destroys the previous scratch folder before the new one is made, instead of keeping both
    // alive during construction.
    m_folder.reset();
    m_folder.reset(new ScratchDir(false));
    // An account folder whose name means something to systemd and to a shell.
    const QString odd = QDir(m_folder->path()).filePath(QStringLiteral("账号 A %h $USER 'q' \"d\""));
    QVERIFY(QDir().mkpath(odd));
    // From here on, QDir::currentPath() is the account folder that every schedule call, unit name
    // and cli -C uses.
    QVERIFY(QDir::setCurrent(odd));
    prepare_platform();
}

// fromTheCommandLine calls this again before its systemd-started run, so that run has a fresh
// session and offers to apply for.
void TestSchedule::prepare_platform()
{
    two_offers();
    write_cookie_file(the_simulator().new_session());
}

// Stops any manager after each test; it does nothing when the test never started one.
void TestSchedule::cleanup() { stop_systemd(); }

QProcessEnvironment TestSchedule::environment() const
{
    // Built from systemEnvironment on each call, so it carries the qputenv changes from
    // initTestCase. DISPLAY and QT_QPA_PLATFORM are dropped so children run without a display. The
    // notify-URL variable is dropped so a URL reaches a child only when a test inserts it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
         {"DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "XDG_CONFIG_HOME", "QUORBEL_NOTIFY_URLS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), m_home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    return env;
}

Ran TestSchedule::cli(const QStringList &args, const QProcessEnvironment &env)
{
    // The simulator and -C with the current folder go ahead of the test's own arguments, so every
    // invocation targets the simulator and the test's account folder.
    return run(QStringLiteral(QUORBEL_CLI_DEMO),
               QStringList{QStringLiteral("--platform-info"), g_infoFile, QStringLiteral("-C"), QDir::currentPath()} +
                   args,
               env);
}

QString TestSchedule::unit(const QString &suffix) const
{
    // The file in the units folder named for the current folder, with suffix ".service" or
    // ".timer".
    return QDir(schedule::units_folder()).filePath(schedule::unit_name(QDir::currentPath()) + suffix);
}

bool TestSchedule::start_systemd(QString *why)
{
    if (!QFileInfo(QStringLiteral("/lib/systemd/systemd")).isExecutable()) {
        *why = QStringLiteral("no /lib/systemd/systemd");
        return false;
    }
    // A user manager refuses to start on a machine not booted with systemd
    // (a container): in a mount namespace of its own it is shown a
    // /run/systemd/system. Root may make one; others get one with a user namespace.
    const QString script = QStringLiteral(
        "mount -t tmpfs tmpfs /run/systemd && mkdir -p /run/systemd/system && exec /lib/systemd/systemd --user");
    // With environment(), the manager reads units from the test's home and listens in the test's
    // runtime folder, where systemctl --user looks.
    m_systemd = std::make_unique<QProcess>();
    m_systemd->setProcessEnvironment(environment());
    // Merged, so the readAll in the failure reason holds both output streams.
    m_systemd->setProcessChannelMode(QProcess::MergedChannels);
    // As root, only a new mount namespace (-m) is needed. Otherwise -U -r maps the user to root in
    // a new user namespace, which lets the tmpfs mount succeed.
    const QStringList unshare =
        ::geteuid() == 0 ? QStringList{QStringLiteral("-m")} : QStringList{QStringLiteral("-Urm")};
    m_systemd->start(QStringLiteral("unshare"),
                     unshare + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), script});
    // Polls the lambda for up to 20000 ms. Returning true ends the wait early, either because the
    // process exited or because the manager answered. The check after the wait tells those two
    // apart.
    const bool up = QTest::qWaitFor(
        [&] {
            if (m_systemd->state() == QProcess::NotRunning)
                return true;
            // Each poll gives systemctl 5000 ms. The manager counts as ready only on exit 0 with
            // output starting "Version=".
            const Ran r = run(QStringLiteral("systemctl"),
                              {QStringLiteral("--user"), QStringLiteral("show"), QStringLiteral("--property=Version")},
                              environment(), 5000);
            return r.code == 0 && r.out.startsWith(QStringLiteral("Version="));
        },
        20000);
    // up is false on timeout, and NotRunning means the process died. Both yield the merged output
    // as the reason, and the process is dropped so stop_systemd does nothing.
    if (!up || m_systemd->state() == QProcess::NotRunning) {
        *why = QStringLiteral("the user systemd did not start: ") + QString::fromUtf8(m_systemd->readAll());
        m_systemd.reset();
        return false;
    }
    return true;
}

void TestSchedule::stop_systemd()
{
    if (!m_systemd)
        return;
    // A graceful exit first; kill follows only if the manager is still running after 10000 ms.
    // m_systemd is reset on every path.
    run(QStringLiteral("systemctl"), {QStringLiteral("--user"), QStringLiteral("exit")}, environment(), 10000);
    if (!m_systemd->waitForFinished(10000)) {
        m_systemd->kill();
        m_systemd->waitForFinished(5000);
    }
    m_systemd.reset();
}

void TestSchedule::commandLinesRoundTrip_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The rows cover a plain command, a program path with a space, the odd words, tab, newline and
    // ESC, and an empty argument between others.
    QTest::newRow("plain") << QStringList{QStringLiteral("/usr/bin/quorbel-cli"), QStringLiteral("-C"),
                                          QStringLiteral("/home/u/acct"), QStringLiteral("apply"),
                                          QStringLiteral("--all")};
    QTest::newRow("odd words") << QStringList{QStringLiteral("/opt/my programs/quorbel-cli")} + kOddWords;
    QTest::newRow("control characters") << QStringList{QStringLiteral("/bin/x"), QStringLiteral("a\tb"),
                                                       QStringLiteral("line\nbreak"),
                                                       QString(QChar(0x1b)) + QStringLiteral("[2J")};
    QTest::newRow("empty argument") << QStringList{QStringLiteral("/bin/x"), QString(), QStringLiteral("--keep")};
}

void TestSchedule::commandLinesRoundTrip()
{
    QFETCH(QStringList, arguments);
    const QString line = schedule::exec_line(arguments);
    // A unit's ExecStart= must fit on one line, so control characters have to be escaped, not
    // written raw.
    QVERIFY2(!line.contains(u'\n'), qPrintable(line));
    // Splitting must return the exact list, so an empty argument is kept and not lost between
    // separators.
    QCOMPARE(schedule::split_exec_line(line), arguments);
}

void TestSchedule::unitsPassSystemdsCheck()
{
    // Units are written to a separate verify folder and checked offline by systemd-analyze;
    // nothing is installed or started.
    schedule::Plan plan;
    // 06:05 checks zero padding: the timer must read "*-*-* 06:05:00".
    plan.at = QTime(6, 5);
    // The options include a category with a slash, the first odd word (a space) and "50%off",
    // whose % systemd would otherwise read as a specifier.
    plan.applyOptions =
        QStringList{QStringLiteral("--category"), QStringLiteral("美容护肤/面膜"), QStringLiteral("--keep")} +
        kOddWords.mid(0, 1) + QStringList{QStringLiteral("--exclude")} + kOddWords.mid(1, 1) +
        QStringList{QStringLiteral("--max"), QStringLiteral("3"), QStringLiteral("--notify")};
    // "%20" and "$c" are specifier and expansion characters in unit files, so the Environment=
    // line must escape both.
    plan.notifyUrls = QStringList{QStringLiteral("ntfy://topic%20x"), QStringLiteral("json://127.0.0.1:1/a?b=$c")};
    const schedule::Program program{QStringLiteral(QUORBEL_CLI_DEMO), {QStringLiteral("--platform-info"), g_infoFile}};
    const QString units = m_dir.filePath(QStringLiteral("verify"));
    QVERIFY(QDir().mkpath(units));
    const QString name = schedule::unit_name(QDir::currentPath());
    QFile service(QDir(units).filePath(name + QStringLiteral(".service")));
    QFile timer(QDir(units).filePath(name + QStringLiteral(".timer")));
    QVERIFY(service.open(QIODevice::WriteOnly) && timer.open(QIODevice::WriteOnly));
    service.write(schedule::service_text(program, plan, QDir::currentPath()).toUtf8());
    timer.write(schedule::timer_text(plan, QDir::currentPath()).toUtf8());
    service.close();
    timer.close();

    const Ran verified =
        run(QStringLiteral("systemd-analyze"),
            {QStringLiteral("--user"), QStringLiteral("verify"), timer.fileName(), service.fileName()}, environment());
    // Exit 0 with empty stdout and stderr: any warning from the checker fails the test.
    QUORBEL_COMPARE_EXIT(verified, 0);
    QCOMPARE(verified.err, QString());
    QCOMPARE(verified.out, QString());
    QFile read(timer.fileName());
    QVERIFY(read.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(read.readAll());
    QVERIFY(text.contains(QStringLiteral("\nOnCalendar=*-*-* 06:05:00\n")));
    QVERIFY(text.contains(QStringLiteral("\nPersistent=true\n")));
    // RandomizedDelaySec matches the five-minute delay that the command-line and window texts
    // announce.
    QVERIFY(text.contains(QStringLiteral("\nRandomizedDelaySec=5min\n")));
    QVERIFY(text.contains(QStringLiteral("\nWantedBy=timers.target\n")));
}

void TestSchedule::argumentsReachTheProgram()
{
    QString why;
    QVERIFY2(start_systemd(&why), qPrintable(why));
    const QString out = m_dir.filePath(QStringLiteral("args"));
    // The lead argument "%h%%" sits ahead of the apply options, so escaping covers the program's
    // fixed arguments too.
    const schedule::Program probe{argument_probe(m_dir.path(), out), {QStringLiteral("--lead"), kOddWords.at(2)}};
    schedule::Plan plan;
    // 23:59 gives the crontab fields "59 23" checked below.
    plan.at = QTime(23, 59);
    plan.applyOptions = QStringList{QStringLiteral("--keep")} + kOddWords;
    const Result<schedule::State> state = schedule::install(probe, plan, QDir::currentPath());
    QUORBEL_VERIFY_OK(state);
    // An empty systemdAbsent means the install went through the user manager and not the crontab
    // fallback.
    QCOMPARE(state->systemdAbsent, QString());
    // The first element is the program path, which the probe never prints because "$@" leaves out
    // $0.
    const QStringList expected = schedule::command(probe, plan, QDir::currentPath()).mid(1);

    // Through systemd itself.
    const Ran started = run(QStringLiteral("systemctl"),
                            {QStringLiteral("--user"), QStringLiteral("start"),
                             schedule::unit_name(QDir::currentPath()) + QStringLiteral(".service")},
                            environment());
    QUORBEL_COMPARE_EXIT(started, 0);
    // The probe's file is read right after systemctl start returns.
    QCOMPARE(probed(out), expected);

    // Through cron's line: "\%" back to "%" as cron does, then /bin/sh.
    QFile::remove(out);
    // The last crontab line is the timed command; any earlier line sets a variable.
    const QString line = schedule::crontab_lines(probe, plan, QDir::currentPath()).constLast();
    QVERIFY(line.startsWith(QStringLiteral("59 23 * * * ")));
    // Cron turns an unescaped % into a newline, so every % must follow a backslash. The pattern
    // finds a % after any other character.
    QVERIFY2(!line.contains(QRegularExpression(QStringLiteral("[^\\\\]%"))), qPrintable(line));
    // Drops the five time fields and undoes the escape, as cron would, before /bin/sh -c runs the
    // rest.
    const QString command =
        line.mid(QStringLiteral("59 23 * * * ").size()).replace(QStringLiteral("\\%"), QStringLiteral("%"));
    const Ran shell = run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, environment());
    QUORBEL_COMPARE_EXIT(shell, 0);
    QCOMPARE(probed(out), expected);
    // The line's redirection creates apply.log in the account folder.
    QVERIFY(QFile::exists(QStringLiteral("apply.log")));
    QVERIFY(schedule::remove(QDir::currentPath()).value());
}

void TestSchedule::fromTheCommandLine()
{
    QString why;
    QVERIFY2(start_systemd(&why), qPrintable(why));
    Simulator &sim = the_simulator();
    PushReceiver receiver;
    // The marker text in the path lets the test search output and the command line for the URL.
    const QString url = QStringLiteral("json://127.0.0.1:%1/hook/SECRETtimer").arg(receiver.port());
    const Ran set = cli({QStringLiteral("schedule"), QStringLiteral("--at"), QStringLiteral("7:05"),
                         QStringLiteral("-c"), QStringLiteral("cateId2=6"), QStringLiteral("--max"),
                         QStringLiteral("1"), QStringLiteral("--notify-url"), url},
                        environment());
    QUORBEL_COMPARE_EXIT(set, 0);
    QCOMPARE(set.err, QString());
    const QStringList lines = set.outLines();
    // The first line names the account folder. The second line carries the next run as yyyy-mm-dd
    // hh:mm; "7:05" is shown padded as 07:05.
    QCOMPARE(lines.value(0), QStringLiteral("已设置文件夹“%1”的每日自动申请").arg(QDir::currentPath()));
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^每日自动申请：每天 07:05（随机推迟至多 5 分钟），下次运行：\\d{4}-\\d\\d-\\d\\d "
                                "\\d\\d:\\d\\d$"))
                 .match(lines.value(1))
                 .hasMatch(),
             qPrintable(lines.value(1)));
    // The fourth line shows only the URL's scheme, never its host or path.
    QCOMPARE(lines.value(3), QStringLiteral("推送到：json://…"));
    QVERIFY(!set.out.contains(QStringLiteral("SECRET")));
    // Owner-only: the service holds the URL, in its environment and not its command line.
    QCOMPARE(mode_of(unit(QStringLiteral(".service"))), 0600);
    QCOMPARE(mode_of(unit(QStringLiteral(".timer"))), 0600);
    QFile serviceFile(unit(QStringLiteral(".service")));
    QVERIFY(serviceFile.open(QIODevice::ReadOnly));
    const QString service = QString::fromUtf8(serviceFile.readAll());
    QVERIFY(service.contains(QStringLiteral("\nEnvironment=QUORBEL_NOTIFY_URLS=") + url + u'\n'));
    // The ExecStart value is the text after the first "\nExecStart=", up to the next newline.
    const QString execStart = service.section(QStringLiteral("\nExecStart="), 1).section(u'\n', 0, 0);
    QVERIFY(!execStart.contains(QStringLiteral("SECRET")));
    const Ran enabled = run(QStringLiteral("systemctl"),
                            {QStringLiteral("--user"), QStringLiteral("is-enabled"),
                             schedule::unit_name(QDir::currentPath()) + QStringLiteral(".timer")},
                            environment());
    QCOMPARE(enabled.out, QStringLiteral("enabled\n"));
    const Ran shown = cli({QStringLiteral("schedule"), QStringLiteral("--show")}, environment());
    QUORBEL_COMPARE_EXIT(shown, 0);
    // --show prints the same lines as setting did, minus the first line.
    QCOMPARE(shown.outLines(), lines.mid(1));

    // The service's command, run by hand: the run of the day.
    const QStringList command = schedule::split_exec_line(execStart);
    QProcessEnvironment env = environment();
    // Inserted by hand here, as the service's Environment= line would set it under systemd.
    env.insert(QStringLiteral("QUORBEL_NOTIFY_URLS"), url);
    const Ran byHand = run(command.constFirst(), command.mid(1), env);
    QUORBEL_COMPARE_EXIT(byHand, 0);
    QVERIFY2(byHand.out.contains(QStringLiteral("申请成功，请等待开奖！")), qPrintable(byHand.out));
    // The push may land after the process ends, so QTRY polls the receiver.
    QTRY_COMPARE(receiver.requests().size(), 1);

    // And through systemd, as the timer starts it: applies and pushes.
    prepare_platform();
    const Ran started = run(QStringLiteral("systemctl"),
                            {QStringLiteral("--user"), QStringLiteral("start"),
                             schedule::unit_name(QDir::currentPath()) + QStringLiteral(".service")},
                            environment());
    QUORBEL_COMPARE_EXIT(started, 0);
    int applications = 0;
    // Counts the recorded simulator requests whose path starts with the apply path. With --max 1,
    // exactly one is expected.
    for (const QJsonValue &request : sim.requests())
        applications += request.toObject().value(QStringLiteral("path")).toString().startsWith(kApplyPath);
    QCOMPARE(applications, 1);
    QTRY_COMPARE(receiver.requests().size(), 2);
    // body(1) is the second push, the one from the systemd-started run.
    QCOMPARE(receiver.body(1).value(QStringLiteral("title")).toString(), QStringLiteral("申请完成：成功 1 个"));

    // Removed: both units, the timer's link, and systemd knows of neither.
    const Ran removed = cli({QStringLiteral("schedule"), QStringLiteral("--remove")}, environment());
    QUORBEL_COMPARE_EXIT(removed, 0);
    QCOMPARE(removed.out, QStringLiteral("已取消文件夹“%1”的每日自动申请\n").arg(QDir::currentPath()));
    // With System in the filter, entries that are not plain files or folders also count, so a
    // leftover link fails the check.
    QCOMPARE(QDir(schedule::units_folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList());
    const Ran listed =
        run(QStringLiteral("systemctl"),
            {QStringLiteral("--user"), QStringLiteral("list-unit-files"), QStringLiteral("quorbel-*")}, environment());
    QVERIFY2(!listed.out.contains(QStringLiteral("quorbel-apply")), qPrintable(listed.out));
    const Ran none = cli({QStringLiteral("schedule"), QStringLiteral("--show")}, environment());
    QCOMPARE(none.out, QStringLiteral("文件夹“%1”没有设置每日自动申请\n").arg(QDir::currentPath()));
}

// No manager runs here, since each earlier test's cleanup stopped its own. The CLI exits 2, writes
// no unit, and prints the crontab lines.
void TestSchedule::crontabWhereNoUserSystemd()
{
    // No user systemd answers here (none was started): the crontab lines instead, and no unit.
    PushReceiver receiver;
    const QString url = QStringLiteral("json://127.0.0.1:%1/hook/SECRETcron").arg(receiver.port());
    const Ran set = cli({QStringLiteral("schedule"), QStringLiteral("--at"), QStringLiteral("07:30"),
                         QStringLiteral("-c"), QStringLiteral("cateId2=6"), QStringLiteral("--notify-url"), url},
                        environment());
    QUORBEL_COMPARE_EXIT(set, 2);
    QCOMPARE(set.err, QStringLiteral("没有设置每日自动申请：这里没有运行用户的 systemd（systemctl --user 无法连接）。"
                                     "可以用 crontab -e 加入标准输出中的行（cron 不会补上关机时错过的运行）\n"));
    QVERIFY(!QFileInfo::exists(unit(QStringLiteral(".service"))) && !QFileInfo::exists(unit(QStringLiteral(".timer"))));
    const QStringList lines = set.outLines();
    QCOMPARE(lines.size(), 2);
    // The URL goes into a crontab variable line, so it never appears on the command line.
    QCOMPARE(lines.at(0), QStringLiteral("QUORBEL_NOTIFY_URLS=") + url);
    QVERIFY(lines.at(1).startsWith(QStringLiteral("30 7 * * * { date; ")));
    QVERIFY2(!lines.at(1).contains(QStringLiteral("SECRET")), "the URL on a command line others can read");

    // The line, as cron runs it (its variable set, "\%" made "%", /bin/sh), does the run.
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QUORBEL_NOTIFY_URLS"), url);
    const QString command =
        lines.at(1).mid(QStringLiteral("30 7 * * * ").size()).replace(QStringLiteral("\\%"), QStringLiteral("%"));
    // The variable is inserted, as cron sets it from the first line, and the command runs through
    // /bin/sh like cron's.
    const Ran cron = run(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, env);
    QUORBEL_COMPARE_EXIT(cron, 0);
    QFile log(QStringLiteral("apply.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(log.readAll()).contains(QStringLiteral("申请成功，请等待开奖！")));
    QTRY_COMPARE(receiver.requests().size(), 1);
}

void TestSchedule::fromTheWindow()
{
    QString why;
    QVERIFY2(start_systemd(&why), qPrintable(why));
    {
        // The second argument is the list of ticked categories the schedule starts from.
        ScheduleDialog dialog(QDir::currentPath(), {QStringLiteral("cateId2=6")});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The whole frame must fit inside the screen's available area.
        QVERIFY(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
        QCOMPARE(dialog.current(), QStringLiteral("现在没有设置每日自动申请。"));
        QVERIFY(!dialog.removeButton()->isEnabled());
        QVERIFY(dialog.tickedButton()->isChecked());
        QCOMPARE(dialog.timeEdit()->accessibleName(), QStringLiteral("每天申请的时间"));
        QCOMPARE(dialog.maxBox()->accessibleName(), QStringLiteral("每次最多申请的商品数"));
        // Tab down the dialog (through the time's hour and minute), then across its buttons.
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.timeEdit()->setFocus(Qt::TabFocusReason);
        QList<QWidget *> tabs;
        // At most eight Tab presses. The time edit keeps focus for two presses, hour then minute,
        // so a repeated widget is recorded once. The loop stops if focus is lost.
        for (int i = 0; i < 8 && QApplication::focusWidget(); ++i) {
            if (tabs.isEmpty() || tabs.constLast() != QApplication::focusWidget())
                tabs << QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(tabs.mid(0, 6), (QList<QWidget *>{dialog.timeEdit(), dialog.maxBox(), dialog.tickedButton(),
                                                   dialog.notifyBox(), dialog.setButton(), dialog.closeButton()}));

        dialog.timeEdit()->setTime(QTime(8, 15));
        dialog.maxBox()->setValue(3);
        // With the manager running, Set installs the units, and both the status and current texts
        // report 08:15.
        QTest::mouseClick(dialog.setButton(), Qt::LeftButton);
        QVERIFY2(dialog.status().startsWith(
                     QStringLiteral("已设置。每日自动申请：每天 08:15（随机推迟至多 5 分钟），下次运行：")),
                 qPrintable(dialog.status()));
        QVERIFY(dialog.current().startsWith(QStringLiteral("现在：每天 08:15")));
        QVERIFY(dialog.removeButton()->isEnabled());
        // Escape hides the dialog; the end of the scope destroys it before the unit file is read.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }
    QFile serviceFile(unit(QStringLiteral(".service")));
    QVERIFY(serviceFile.open(QIODevice::ReadOnly));
    const QStringList command = schedule::split_exec_line(
        QString::fromUtf8(serviceFile.readAll()).section(QStringLiteral("\nExecStart="), 1).section(u'\n', 0, 0));
    // Compared from -C onward; the elements before it are the program and the --platform-info pair
    // from initTestCase.
    QCOMPARE(command.mid(command.indexOf(QStringLiteral("-C"))),
             (QStringList{QStringLiteral("-C"), QDir::currentPath(), QStringLiteral("apply"),
                          QStringLiteral("--category"), QStringLiteral("cateId2=6"), QStringLiteral("--max"),
                          QStringLiteral("3"), QStringLiteral("--notify")}));

    // Opened again, it starts from what is set, and removes it.
    ScheduleDialog again(QDir::currentPath(), {});
    QCOMPARE(again.timeEdit()->time(), QTime(8, 15));
    QCOMPARE(again.maxBox()->value(), 3);
    QVERIFY(again.notifyBox()->isChecked());
    // Nothing is ticked, so the all-categories choice is selected.
    QVERIFY(again.allButton()->isChecked()); // nothing is ticked now
    QTest::mouseClick(again.removeButton(), Qt::LeftButton);
    QCOMPARE(again.status(), QStringLiteral("已取消每日自动申请"));
    QCOMPARE(again.current(), QStringLiteral("现在没有设置每日自动申请。"));
    // Removing through the dialog deletes both units, just as --remove does.
    QVERIFY(!QFileInfo::exists(unit(QStringLiteral(".service"))) && !QFileInfo::exists(unit(QStringLiteral(".timer"))));
}

void TestSchedule::windowWithoutUserSystemd()
{
    // One empty string means the root is ticked, which disables the ticked choice.
    ScheduleDialog dialog(QDir::currentPath(), {QString()}); // the whole tree ticked: all categories
    QVERIFY(dialog.allButton()->isChecked());
    QVERIFY(!dialog.tickedButton()->isEnabled());
    dialog.timeEdit()->setTime(QTime(21, 0));
    // Without a manager, set_schedule writes no unit. It shows the reason in the status and puts
    // the crontab line in the dialog.
    dialog.set_schedule();
    QCOMPARE(dialog.status(), QStringLiteral("没有设置：这里没有运行用户的 systemd（systemctl --user 无法连接）。"
                                             "可以用 crontab -e 加入下面的行（cron 不会补上关机时错过的运行）："));
    const QString crontab = dialog.crontab();
    QVERIFY2(crontab.startsWith(QStringLiteral("0 21 * * * { date; ")), qPrintable(crontab));
    // The all-categories choice becomes --all, and the notify option still follows it.
    QVERIFY(crontab.contains(QStringLiteral(" apply --all --notify; } >> ")));
    QVERIFY(!QFileInfo::exists(unit(QStringLiteral(".service"))));
}

QUORBEL_SIMULATOR_TEST_MAIN(TestSchedule, false)
#include "tst_schedule.moc"
