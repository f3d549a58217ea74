// Desktop notifications for real: a session bus of the test's own, Debian's
// dunst as its notification service (on a virtual X server), and
// dbus-monitor recording every Notify call. The window and quorbel-cli
// --notify send exactly one notification per run, with the report's title
// and lines; a click on it brings the window back; a bus without the service
// is one line and changes no exit status. Also the window's "通知设置…".

#include "notify/desktop.h"
#include "notify/report.h"
#include "notify/window/notifydialog.h"
#include "notifysupport.h"
#include "settingsfile.h"
#include "testsupport.h"
#include "window/mainwindow.h"

#include <QtTest>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>

#include <memory>

namespace {

// A bus configuration without service activation: no notification service
// is started on demand (dunst's activation file would otherwise start one).
const QByteArray kBusConfig =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
    "<allow own=\"*\"/></policy></busconfig>\n";

// Title and body of one Notify call as dbus-monitor printed them.
struct Shown
{
    QString title;
    QString body;
};

// The Notify calls of dbus-monitor's output, in order.
QList<Shown> notify_calls(const QString &monitor)
{
    QList<Shown> shown;
    // Notify's arguments come in the order app name, replaces id, icon, summary, body, actions.
    // The pattern skips the first three and captures summary and body. With DotMatchesEverything,
    // the lazy body capture may span lines and ends at the first quote followed by the actions
    // array.
    static const QRegularExpression call(
        QStringLiteral("^method call [^\\n]*member=Notify\\n   string \"[^\\n]*\"\\n   uint32 \\d+\\n   string "
                       "\"[^\\n]*\"\\n   string \"(.*?)\"\\n   string \"(.*?)\"\\n   array \\["),
        QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    // Matches over the whole text seen so far and returns every call, so callers slice off the
    // ones already counted.
    QRegularExpressionMatchIterator it = call.globalMatch(monitor);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        shown.append({m.captured(1), m.captured(2)});
    }
    return shown;
}

// A process of the fixture, stopped with it.
std::unique_ptr<QProcess> started(const QString &program, const QStringList &args,
                                  const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    // Callers confirm readiness themselves, usually by waiting for the process's first output
    // line.
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env);
    p->start(program, args);
    p->waitForStarted(10000);
    return p;
}

// The widgets Tab visits from `start` on, `count` of them.
QList<QWidget *> tab_walk(QWidget *start, int count)
{
    QList<QWidget *> visited;
    // TabFocusReason makes the start count as reached by Tab; the loop also stops early if focus
    // leaves the application.
    start->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < count && QApplication::focusWidget(); ++i) {
        visited << QApplication::focusWidget();
        // The key click goes to whichever widget holds focus now, moving focus one step along the
        // tab chain.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return visited;
}

// Ends a fixture process: terminate, then kill if it is still running after 3 seconds. A null or
// already-finished process is simply released.
void stop(std::unique_ptr<QProcess> &p)
{
    if (p && p->state() != QProcess::NotRunning) {
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
    p.reset();
}

// Written once in initTestCase and passed to every command-line run.
QString g_infoFile;

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void windowRunIsToldAndClickBringsItBack();
    void activeWindowIsNotToldOnTheDesktop();
    void onlyWhenNeeded();
    void windowCheckFindsLoginExpired();
    void commandLineTells_data();
    void commandLineTells();
    void commandLineWithoutService();
    void notifyDialog();
    void notifyDialogSavedInConfig();
    void windowWithoutService();

private:
    // A run of the window over the simulator's two offers, to its end.
    void run_in_window(MainWindow &w);
    // The notifications dunst was asked to show since the last call.
    QList<Shown> new_notifications(int waitMs = 0);
    // Runs the command-line demo in this case's folder against the given bus and returns its exit
    // code and output.
    Ran cli(const QStringList &args, const QString &busAddress);

    QTemporaryDir m_dir;
    // X server, bus, notification service and monitor; cleanupTestCase stops them in reverse
    // dependency order.
    std::unique_ptr<QProcess> m_x, m_bus, m_dunst, m_monitor;
    QString m_address;
    // All monitor output collected so far; m_seen counts the Notify calls in it already returned.
    QString m_monitorText;
    int m_seen = 0;
    // A fresh scratch folder per case, made by init.
    std::unique_ptr<ScratchDir> m_folder;
};

void TestDesktop::initTestCase()
{
    g_infoFile = write_simulator_info(m_dir);
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The config turns off service activation, so a bus without a running dunst really has no
    // notification service.
    config.write(kBusConfig);
    config.close();

    // A virtual X server for dunst, its display number written by itself.
    m_x = started(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("800x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    // -displayfd 1 makes Xvfb choose a free display and print its number on stdout, read on the
    // next line.
    QVERIFY2(m_x->waitForReadyRead(15000), "Xvfb did not start (xvfb)");
    // A printed "99" becomes the display name ":99".
    const QString display = u':' + QString::fromLatin1(m_x->readLine().trimmed());
    m_bus = started(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // --print-address=1 writes the new bus's address on stdout, the first line read here.
    QVERIFY2(m_bus->waitForReadyRead(10000), "dbus-daemon did not start");
    m_address = QString::fromLatin1(m_bus->readLine().trimmed());
    // Every session bus of this process and its children is this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toLatin1());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    // Started before dunst so no Notify call is missed; the match rule limits the output to the
    // notification interface.
    m_monitor = started(QStringLiteral("dbus-monitor"),
                        {QStringLiteral("--address"), m_address,
                         QStringLiteral("type='method_call',interface='org.freedesktop.Notifications'")},
                        env);
    QFile dunstConfig(m_dir.filePath(QStringLiteral("dunstrc")));
    QVERIFY(dunstConfig.open(QIODevice::WriteOnly));
    dunstConfig.write("[global]\nmonitor = 0\n");
    dunstConfig.close();
    // dunst gets the virtual display and the test's bus through env.
    m_dunst = started(QStringLiteral("dunst"), {QStringLiteral("-config"), dunstConfig.fileName()}, env);
    // Ready once the service answers on the bus.
    QVERIFY(QTest::qWaitFor(
        [] {
            // A reply to GetCapabilities means dunst owns the name. Each try blocks up to 1
            // second, and the wait gives up after 15.
            const QDBusMessage caps = QDBusConnection::sessionBus().call(
                QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
                    QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities")),
                QDBus::Block, 1000);
            return caps.type() == QDBusMessage::ReplyMessage;
        },
        15000));
    // Consumes whatever arrived during start-up so later cases count from zero.
    new_notifications();
}

void TestDesktop::cleanupTestCase()
{
    // The monitor goes first and X last, since dunst draws on the X server.
    stop(m_monitor);
    stop(m_dunst);
    stop(m_bus);
    stop(m_x);
}

void TestDesktop::init()
{
    // Resets the simulator to the two offers for every case.
    two_offers();
    m_folder.reset(); // back where it started, before the next one moves on
    // A new scratch folder per case, made after the old one is gone.
    m_folder.reset(new ScratchDir);
    // Each case starts logged in with a fresh valid session.
    write_cookie_file(the_simulator().new_session());
    new_notifications(300); // anything still on its way belongs to the case before
}

QList<Shown> TestDesktop::new_notifications(int waitMs)
{
    if (waitMs > 0)
        QTest::qWait(waitMs);
    // Only output already buffered is read; qWait and QTRY loops let the event loop bring in more.
    m_monitorText += QString::fromUtf8(m_monitor->readAllStandardOutput());
    const QList<Shown> all = notify_calls(m_monitorText);
    // With 3 calls parsed and m_seen at 2, only the third is returned and m_seen becomes 3; a call
    // still half-arrived does not match until complete.
    const QList<Shown> fresh = all.mid(m_seen);
    m_seen = all.size();
    return fresh;
}

void TestDesktop::run_in_window(MainWindow &w)
{
    w.treeWidget->topLevelItem(0)->child(1)->setCheckState(0, Qt::Checked); // 面膜: cateId2=6
    w.show_apply_list();
    // The offer list must be fetched before start_apply has anything to apply for.
    QTRY_VERIFY_WITH_TIMEOUT(w.textBrowser->toPlainText().contains(QStringLiteral("获取信息完毕！")), 30000);
    w.start_apply();
    // A null apply_thread marks the end of the run.
    QTRY_VERIFY_WITH_TIMEOUT(w.apply_thread.isNull(), 30000);
}

Ran TestDesktop::cli(const QStringList &args, const QString &busAddress)
{
    // Only the bus address is added to the stripped timer environment, so the bus is all that
    // tells the demo where to notify.
    QProcessEnvironment bus;
    bus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    QProcess p;
    p.setProcessEnvironment(timer_environment(bus));
    p.start(QStringLiteral(QUORBEL_CLI_DEMO),
            QStringList{QStringLiteral("--platform-info"), g_infoFile, QStringLiteral("-C"), m_folder->path()} + args);
    // finish waits up to 60 seconds for the demo to exit.
    return finish(p, 60000);
}

void TestDesktop::windowRunIsToldAndClickBringsItBack()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The user is elsewhere: another window is the active one.
    QWidget elsewhere;
    elsewhere.show();
    // The window must be inactive; the next case shows that an active window gets no desktop
    // notification.
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    QVERIFY(!w.isActiveWindow());
    run_in_window(w);
    QList<Shown> shown;
    // Calls collect until one arrives; the 300 ms wait after it must bring no second one.
    QTRY_VERIFY((shown += new_notifications()).size() >= 1);
    QCOMPARE(new_notifications(300).size(), 0); // exactly one
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().title, QStringLiteral("申请完成：成功 2 个"));
    // The folder line is the cleaned current directory where the window works.
    QCOMPARE(shown.constFirst().body,
             QStringLiteral("本次申请：成功 2 个\n今天共申请成功 2 个（每天最多 15 个）\n账号文件夹：%1")
                 .arg(QDir::cleanPath(QDir::currentPath())));

    // A click on it (dunst's "default" action) brings the window to the front.
    QProcess click;
    // dunstctl action 0 triggers the notification's default action.
    click.start(QStringLiteral("dunstctl"), {QStringLiteral("action"), QStringLiteral("0")});
    QVERIFY(click.waitForFinished(10000));
    QCOMPARE(click.exitCode(), 0);
    // Activation may take a moment after the click, hence the polled check.
    QTRY_VERIFY_WITH_TIMEOUT(w.isActiveWindow(), 10000);
}

void TestDesktop::activeWindowIsNotToldOnTheDesktop()
{
    MainWindow w;
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    run_in_window(w);
    // Half a second with nothing from a run that the active window already shows.
    QCOMPARE(new_notifications(500).size(), 0);
}

void TestDesktop::onlyWhenNeeded()
{
    // Told when something needs the user, and only then.
    m_folder->write(QStringLiteral("config.ini"), "[保留]\n关键词 = \n开关 = 0\n\n[排除]\n关键词 = \n开关 = 0\n\n"
                                                  "[排序]\n方式 = -1\n\n[notify]\nwhen = needed\n\n");
    MainWindow w;
    // The config's when = needed is read at construction, before any run.
    QCOMPARE(w.notify_setup.onlyWhenNeeded, true);
    run_in_window(w);
    // A fully successful run needs nothing from the user, so nothing is shown.
    QCOMPARE(new_notifications(500).size(), 0);

    // The fault makes the apply call answer with a session-expired code, so both applications fail
    // for login. Today's total stays 2 from the first run.
    the_simulator().fault(QStringLiteral("/h5/mtop.tmall.try.uni/1.0/"), QStringLiteral("ret"),
                          {{QStringLiteral("ret"), QStringLiteral("FAIL_SYS_SESSION_EXPIRED::Session过期")}});
    w.start_apply();
    QTRY_VERIFY_WITH_TIMEOUT(w.apply_thread.isNull(), 30000);
    QList<Shown> shown;
    QTRY_VERIFY((shown += new_notifications()).size() >= 1);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().title, QStringLiteral("淘宝登陆已失效，请重新登陆"));
    // Only the start is compared; the rest of the body is not checked here.
    QVERIFY(shown.constFirst().body.startsWith(
        QStringLiteral("本次申请：成功 0 个，登陆失效 2 个\n今天共申请成功 2 个（每天最多 15 个）\n请打开 Quorbel")));
}

void TestDesktop::windowCheckFindsLoginExpired()
{
    the_simulator().expire_sessions();
    MainWindow w;
    // answer_box presses 取消 on the message box the check shows and returns its text.
    const BoxSeen box = answer_box(QStringLiteral("取消"), [&] { w.cheek_account(); });
    QCOMPARE(box.text, QStringLiteral("账号已失效，请重新登陆 ！"));
    QList<Shown> shown;
    QTRY_VERIFY((shown += new_notifications()).size() >= 1);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().title, QStringLiteral("淘宝登陆已失效，请重新登陆"));
    // Only the first body line is fixed; later lines are not checked.
    QCOMPARE(shown.constFirst().body.split(u'\n').constFirst(),
             QStringLiteral("保存的登陆（cookie.txt）已失效，自动申请无法进行"));

    // A check that finds the session valid tells nobody.
    write_cookie_file(the_simulator().new_session());
    // With a valid session the box is answered 确定, and no notification may follow.
    answer_box(QStringLiteral("确定"), [&] { w.cheek_account(); });
    QCOMPARE(new_notifications(500).size(), 0);
}

void TestDesktop::commandLineTells_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("expired");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("apply") << QStringList{QStringLiteral("apply"), QStringLiteral("-c"), QStringLiteral("cateId2=6"),
                                          QStringLiteral("--notify")}
                           << false << 0 << QStringLiteral("申请完成：成功 2 个")
                           << QStringLiteral("本次申请：成功 2 个");
    // With every session expired, fetching the offer list fails, the run exits 1 and nothing is
    // applied.
    QTest::newRow("apply, expired") << QStringList{QStringLiteral("apply"), QStringLiteral("--all"),
                                                   QStringLiteral("--notify")}
                                    << true << 1 << QStringLiteral("淘宝登陆已失效，申请没有进行")
                                    << QStringLiteral("获取商品列表失败");
    QTest::newRow("check, expired") << QStringList{QStringLiteral("check"), QStringLiteral("--notify")} << true << 1
                                    << QStringLiteral("淘宝登陆已失效，请重新登陆")
                                    << QStringLiteral("保存的登陆（cookie.txt）已失效，自动申请无法进行");
    // With --notify given explicitly, a passing check is still told, with its own title, unlike
    // the window's check.
    QTest::newRow("check") << QStringList{QStringLiteral("check"), QStringLiteral("--notify")} << false << 0
                           << QStringLiteral("淘宝登陆状态正常") << QStringLiteral("保存的登陆仍然有效");
}

void TestDesktop::commandLineTells()
{
    QFETCH(QStringList, args);
    QFETCH(bool, expired);
    QFETCH(int, code);
    QFETCH(QString, title);
    QFETCH(QString, firstLine);
    // Sessions expire before the demo starts, so its first request already fails.
    if (expired)
        the_simulator().expire_sessions();
    const Ran ran = cli(args, m_address);
    QUORBEL_COMPARE_EXIT(ran, code);
    // No line about the desktop on stderr means the notification went out without trouble.
    QVERIFY2(!ran.err.contains(QStringLiteral("桌面")), qPrintable(ran.err));
    // The demo has already exited, so 300 ms is enough for the monitor's output to arrive.
    const QList<Shown> shown = new_notifications(300);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().title, title);
    QVERIFY2(shown.constFirst().body.startsWith(firstLine), qPrintable(shown.constFirst().body));
}

void TestDesktop::commandLineWithoutService()
{
    // A desktop bus where nothing shows notifications: one line, and the same run otherwise.
    auto bare = started(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--config-file=") + m_dir.filePath(QStringLiteral("bus.conf")),
                         QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // A second bus from the same config, where nothing owns the notification name and nothing is
    // activated.
    QVERIFY(bare->waitForReadyRead(10000));
    const QString address = QString::fromLatin1(bare->readLine().trimmed());
    const QStringList apply{QStringLiteral("apply"), QStringLiteral("-c"), QStringLiteral("cateId2=6")};
    const Ran told = cli(apply + QStringList{QStringLiteral("--notify")}, address);
    // Resets the offers, folder and session so the plain run starts exactly as the notified one
    // did; init also clears pending notifications.
    the_simulator().reset();
    init();
    const Ran plain = cli(apply, address);
    stop(bare);
    // --notify may change only stderr: same exit code and stdout, plus one warning line.
    QUORBEL_COMPARE_EXIT(told, plain.code);
    QCOMPARE(told.out, plain.out);
    QCOMPARE(told.err, QStringLiteral("桌面没有通知服务（org.freedesktop.Notifications），未显示桌面通知\n"));
    QCOMPARE(plain.err, QString());
}

void TestDesktop::notifyDialog()
{
    notify::Desktop desktop;
    NotifySettings settings;
    settings.urls = QStringList{QStringLiteral("ntfy://before")};
    // The receiver answers the test push that comes later.
    PushReceiver receiver;
    NotifyDialog dialog(settings, &desktop);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // Inside the screen's available area; every control named for a screen reader.
    const QRect area = dialog.screen()->availableGeometry();
    // The frame, title bar included, must lie within the screen's available area.
    QVERIFY2(area.contains(dialog.frameGeometry()), "the dialog reaches beyond the screen");
    QCOMPARE(dialog.urlsEdit()->accessibleName(), QStringLiteral("推送地址"));
    QCOMPARE(dialog.urlsEdit()->toPlainText(), QStringLiteral("ntfy://before"));
    QVERIFY(dialog.alwaysButton()->isChecked());
    // Tab goes down the dialog as it reads (of the two choices, to the one taken), then across its buttons.
    const QList<QWidget *> tabs = tab_walk(dialog.urlsEdit(), 6);
    QCOMPARE(tabs.size(), 6);
    QCOMPARE(tabs.at(1), static_cast<QWidget *>(dialog.alwaysButton()));
    QCOMPARE(tabs.at(2), static_cast<QWidget *>(dialog.testButton()));
    QCOMPARE(qobject_cast<QPushButton *>(tabs.at(3))->text(), QStringLiteral("保存"));
    QCOMPARE(qobject_cast<QPushButton *>(tabs.at(4))->text(), QStringLiteral("取消"));
    QCOMPARE(tabs.at(5), static_cast<QWidget *>(dialog.urlsEdit()));
    // Each control is announced by a screen reader through its accessible name or its text.
    for (QWidget *control : tabs)
        QVERIFY2(!control->accessibleName().isEmpty() || !control->property("text").toString().isEmpty(),
                 control->metaObject()->className());

    // A line that is no URL is refused by its number, never shown.
    dialog.urlsEdit()->setPlainText(
        QStringLiteral("json://127.0.0.1:%1/hook/SECRETdialog\nnot a url SECRET2\n").arg(receiver.port()));
    // The second line is not a URL, so saving is refused.
    dialog.save();
    // A refused save leaves the dialog open; the status names the line by number and never repeats
    // its content.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.status(), QStringLiteral("第 2 行不是通知地址：应为 服务名://…，例如 ntfy://主题"));

    // The test notification: on the desktop and to the receiver.
    dialog.urlsEdit()->setPlainText(QStringLiteral("json://127.0.0.1:%1/hook/SECRETdialog\n").arg(receiver.port()));
    // The test button is disabled while sending; it is enabled again when both desktop and push
    // are done, within 40 seconds.
    dialog.neededButton()->click();
    QTest::mouseClick(dialog.testButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.testButton()->isEnabled(), 40000);
    // The status shows only the scheme of the push URL, never the rest.
    QCOMPARE(dialog.status(), QStringLiteral("桌面通知已发出\n通知已推送到 json://…"));
    const QList<Shown> shown = new_notifications(300);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().title, QStringLiteral("Quorbel 测试通知"));
    QCOMPARE(receiver.requests().size(), 1);
    QCOMPARE(receiver.body(0).value(QStringLiteral("title")).toString(), QStringLiteral("Quorbel 测试通知"));

    // settings() reflects the edits even though nothing was saved.
    const NotifySettings chosen = dialog.settings();
    QCOMPARE(chosen.urls, QStringList{QStringLiteral("json://127.0.0.1:%1/hook/SECRETdialog").arg(receiver.port())});
    QVERIFY(chosen.onlyWhenNeeded);
    // Escape closes it, keeping nothing.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
    // Escape rejects the dialog, so nothing is kept.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestDesktop::notifyDialogSavedInConfig()
{
    MainWindow w;
    // "通知设置…" from the menu, filled in and saved as a user would.
    QTimer::singleShot(0, [] {
        QTRY_VERIFY(qobject_cast<NotifyDialog *>(QApplication::activeModalWidget()));
        auto *dialog = qobject_cast<NotifyDialog *>(QApplication::activeModalWidget());
        // The blank middle line is dropped, as the comparison below shows.
        dialog->urlsEdit()->setPlainText(QStringLiteral("ntfy://quorbel-test\n\nbark://api.day.app/KEY\n"));
        dialog->neededButton()->click();
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("保存"))
                b->click();
    });
    w.notify_settings_action->trigger();
    // Read straight from the config file in the working folder.
    const settingsfile::ReadResult r = settingsfile::read(QStringLiteral("config.ini"));
    QCOMPARE(r.notify.urls,
             (QStringList{QStringLiteral("ntfy://quorbel-test"), QStringLiteral("bark://api.day.app/KEY")}));
    QVERIFY(r.notify.onlyWhenNeeded);
    QVERIFY(w.textBrowser->toPlainText().contains(
        QStringLiteral("通知设置已保存：推送到 ntfy://…、bark://…，只在需要处理时通知")));
    // The log line shows only schemes, so the key at the end of the bark URL never reaches the
    // window.
    QVERIFY(!w.textBrowser->toPlainText().contains(QStringLiteral("KEY")));

    // Other settings saved later keep the section.
    w.checkBox_2->setChecked(true);
    w.textEdit_2->setPlainText(QStringLiteral("小样"));
    // Saving the other settings rewrites the file, yet the notify section must survive.
    w.save_settings();
    QCOMPARE(settingsfile::read(QStringLiteral("config.ini")).notify.urls, r.notify.urls);
    MainWindow again;
    // A new window reads the saved URLs back at construction.
    QCOMPARE(again.notify_setup.urls, r.notify.urls);
}

void TestDesktop::windowWithoutService()
{
    // The service goes away: the window says so once, however many runs end.
    stop(m_dunst);
    MainWindow w;
    run_in_window(w);
    // A second run from a fresh start, so two runs end without the service.
    the_simulator().reset();
    init();
    w.start_apply();
    QTRY_VERIFY_WITH_TIMEOUT(w.apply_thread.isNull(), 30000);
    const QString line = QStringLiteral("桌面没有通知服务（org.freedesktop.Notifications），未显示桌面通知");
    // The line appears once after both runs and still once 300 ms later.
    QTRY_COMPARE_WITH_TIMEOUT(w.textBrowser->toPlainText().count(line), 1, 10000);
    QTest::qWait(300);
    QCOMPARE(w.textBrowser->toPlainText().count(line), 1);
}

QUORBEL_SIMULATOR_TEST_MAIN(TestDesktop, false)
#include "tst_desktop.moc"
