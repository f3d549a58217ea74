// The journal in the window: the day's count under "开始申请", the menu entry
// "申请记录…" and its window (the day filter, the title search, the CSV export
// read back by Python's csv module, a row opening the offer's page, the
// keyboard and the screen), and a run's record reaching both.

#include "journal/historymodel.h"
#include "journal/runjournal.h"
#include "journal/window/historywindow.h"
#include "platform.h"
#include "testsupport.h"
#include "window/mainwindow.h"

#include <QtTest>

#include <QAccessible>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTableView>

#include <memory>

namespace {

// One offer's two calls at `when` (milliseconds since 1970), as a run records them.
struct Made
{
    qint64 when;
    QString id;
    QString title;
    journal::Outcome outcome;
};

void record(const QString &folder, const QVector<Made> &calls)
{
    for (const Made &m : calls) {
        journal::RunJournal run(
            folder, journal::Origin::Window, 1, [](const QString &line) { qWarning("%s", qPrintable(line)); },
            [&m] { return m.when; });
        for (journal::Step step : {journal::Step::FollowShop, journal::Step::Apply}) {
            journal::Call call;
            call.offerId = m.id;
            call.title = m.title;
            call.step = step;
            call.outcome = step == journal::Step::Apply ? m.outcome : journal::Outcome::Success;
            call.code = call.outcome == journal::Outcome::Success ? QStringLiteral("SUCCESS")
                                                                  : QStringLiteral("FAIL_BIZ_APPLY_CHECK_FAIL");
            call.words = call.outcome == journal::Outcome::Success ? QStringLiteral("申请成功")
                                                                   : QStringLiteral("apply check fail");
            call.httpStatus = 200;
            call.sentMs = m.when + (step == journal::Step::Apply ? 10 : 0);
            call.durationMs = 8;
            run.record(call);
        }
        run.end(journal::Ending::Done);
    }
}

// A moment of the platform's day `days` before today, never in the future:
// today's calls lie between its midnight and now; `ms` later for the order.
qint64 days_ago(int days, int ms = 0)
{
    const qint64 now = journal::system_now();
    const qint64 today = journal::china_day_start(journal::china_date(now));
    return (days == 0 ? today + (now - 1000 - today) / 2 : today - days * journal::kDayMs + journal::kDayMs / 2) + ms;
}

// Catches what would open in the desktop's browser.
class BrowserCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// The offer's page as the row menu's "在网页中查看" opens it.
QString the_url(const QString &id) { return platform::TRIAL_BASE() + QStringLiteral("/item.htm?id=") + id; }

QString rect_text(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The titles the table shows, top to bottom.
QStringList shown_titles(const HistoryWindow &w)
{
    QStringList out;
    for (int row = 0; row < w.model()->rowCount(); ++row)
        out << w.model()->index(row, journal::HistoryModel::Title).data().toString();
    return out;
}

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void filters_data();
    void filters();
    void csvExport();
    void rowOpensOfferPage();
    void keyboardAndScreen();
    void mainWindow();
    void runReachesWindow();
    void unreadable();

private:
    std::unique_ptr<ScratchDir> scratch;
};

void TestHistory::init()
{
    scratch.reset(new ScratchDir);
    // Calls of the platform's today, yesterday, three days ago and forty days ago.
    record(scratch->path(),
           {{days_ago(40), QStringLiteral("140"), QStringLiteral("保温杯 老款"), journal::Outcome::Success},
            {days_ago(3), QStringLiteral("103"), QStringLiteral("面膜 三天前"), journal::Outcome::Refused},
            {days_ago(1), QStringLiteral("101"), QStringLiteral("面膜 昨天"), journal::Outcome::Success},
            {days_ago(0), QStringLiteral("100"), QStringLiteral("精华 今天"), journal::Outcome::Success}});
}

void TestHistory::cleanup() { scratch.reset(); }

void TestHistory::filters_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("fromDaysAgo"); // for a chosen range
    QTest::addColumn<int>("toDaysAgo");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("status");
    const QString today = QStringLiteral("精华 今天"), yesterday = QStringLiteral("面膜 昨天"),
                  three = QStringLiteral("面膜 三天前"), old = QStringLiteral("保温杯 老款");
    QTest::newRow("all, newest first") << int(HistoryWindow::All) << 0 << 0 << ""
                                       << QStringList{today, today, yesterday, yesterday, three, three, old, old}
                                       << "共 8 条";
    QTest::newRow("today") << int(HistoryWindow::Today) << 0 << 0 << "" << QStringList{today, today} << "共 2 条";
    QTest::newRow("yesterday") << int(HistoryWindow::Yesterday) << 0 << 0 << "" << QStringList{yesterday, yesterday}
                               << "共 2 条";
    QTest::newRow("last week") << int(HistoryWindow::LastWeek) << 0 << 0 << ""
                               << QStringList{today, today, yesterday, yesterday, three, three} << "共 6 条";
    QTest::newRow("chosen days") << int(HistoryWindow::Chosen) << 5 << 1 << ""
                                 << QStringList{yesterday, yesterday, three, three} << "共 4 条";
    QTest::newRow("chosen backwards") << int(HistoryWindow::Chosen) << 1 << 5 << ""
                                      << QStringList{yesterday, yesterday, three, three} << "共 4 条";
    QTest::newRow("search") << int(HistoryWindow::All) << 0 << 0 << "面膜"
                            << QStringList{yesterday, yesterday, three, three} << "共 4 条";
    QTest::newRow("search and a day") << int(HistoryWindow::Yesterday) << 0 << 0 << "面膜"
                                      << QStringList{yesterday, yesterday} << "共 2 条";
    QTest::newRow("nothing found") << int(HistoryWindow::Today) << 0 << 0 << "面膜" << QStringList()
                                   << "没有符合条件的记录";
}

void TestHistory::filters()
{
    QFETCH(int, range);
    QFETCH(int, fromDaysAgo);
    QFETCH(int, toDaysAgo);
    QFETCH(QString, search);
    QFETCH(QStringList, titles);
    QFETCH(QString, status);
    HistoryWindow w(scratch->path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.model()->rowCount(), 8); // everything, to begin with
    // As the user does it: the range from its list, the days typed, the text typed.
    w.range()->setFocus();
    while (w.range()->currentIndex() != range)
        QTest::keyClick(w.range(), w.range()->currentIndex() < range ? Qt::Key_Down : Qt::Key_Up);
    QCOMPARE(w.from()->isEnabled(), range == HistoryWindow::Chosen);
    if (range == HistoryWindow::Chosen) {
        const QDate today = journal::china_date(journal::system_now());
        w.from()->setDate(today.addDays(-fromDaysAgo));
        w.to()->setDate(today.addDays(-toDaysAgo));
    }
    // Chinese comes as an input method commits it.
    QInputMethodEvent typed;
    typed.setCommitString(search);
    QApplication::sendEvent(w.search(), &typed);
    QTRY_COMPARE(shown_titles(w), titles);
    QCOMPARE(w.status(), status);
    QCOMPARE(w.exportButton()->isEnabled(), !titles.isEmpty());
}

void TestHistory::csvExport()
{
    // Titles a spreadsheet must read back as they are.
    record(scratch->path(), {{days_ago(0, 1000), QStringLiteral("200"), QStringLiteral("礼盒, \"限量\"\n第二行"),
                              journal::Outcome::Success},
                             {days_ago(0, 1100), QStringLiteral("201"), QStringLiteral("=HYPERLINK(\"x\")"),
                              journal::Outcome::Refused}});
    HistoryWindow w(scratch->path());
    w.range()->setCurrentIndex(HistoryWindow::Today);
    emit w.range()->activated(HistoryWindow::Today);
    QCOMPARE(w.model()->rowCount(), 6);
    const QString path = scratch->file(QStringLiteral("导出.csv"));
    QUORBEL_VERIFY_OK(w.export_csv(path));
    QCOMPARE(w.status(), QStringLiteral("已导出 6 条到 ") + path);

    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f)), ensure_ascii=False))\n"),
                  path});
    const Ran read = finish(python, 10000);
    QUORBEL_COMPARE_EXIT(read, 0);
    const QJsonArray rows = QJsonDocument::fromJson(read.out.toUtf8()).array();
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows.at(0).toArray().at(2).toString(), QStringLiteral("商品名称"));
    // Newest first, as the table shows them; every field as recorded.
    for (int i = 0; i < 6; ++i) {
        const journal::CallRow *row = w.model()->row_at(i);
        const QJsonArray fields = rows.at(i + 1).toArray();
        QCOMPARE(fields.size(), 10);
        QCOMPARE(fields.at(0).toString(), journal::local_time_text(row->call.sentMs));
        QCOMPARE(fields.at(1).toString(), row->call.offerId);
        QCOMPARE(fields.at(3).toString(), journal::label(row->call.step));
        QCOMPARE(fields.at(4).toString(), journal::label(row->call.outcome));
        QCOMPARE(fields.at(6).toString(), row->call.words);
        QCOMPARE(fields.at(7).toString(), QStringLiteral("200"));
        QCOMPARE(fields.at(9).toString(), QStringLiteral("开始申请"));
    }
    QCOMPARE(rows.at(1).toArray().at(2).toString(), QStringLiteral("'=HYPERLINK(\"x\")")); // kept as text
    QCOMPARE(rows.at(3).toArray().at(2).toString(), QStringLiteral("礼盒, \"限量\"\n第二行"));
    QCOMPARE(rows.at(5).toArray().at(2).toString(), QStringLiteral("精华 今天"));

    // A file that cannot be written is named; nothing else is touched.
    const Result<void> refused = w.export_csv(scratch->file(QStringLiteral("没有这个文件夹/导出.csv")));
    QVERIFY(!refused);
    QVERIFY2(refused.failure().reason.startsWith(QStringLiteral("无法写入 ")), qPrintable(refused.failure().reason));
}

void TestHistory::rowOpensOfferPage()
{
    record(scratch->path(),
           {{days_ago(0, 30), QStringLiteral("1&x=2"), QStringLiteral("坏的 id"), journal::Outcome::Other}});
    BrowserCatcher browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    HistoryWindow w(scratch->path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTableView *table = w.table();
    // Row 2: the apply call of today's 精华 (id 100); a double click opens its page.
    const QRect cell = table->visualRect(w.model()->index(2, journal::HistoryModel::Title));
    // (QTest's double click in Qt 5 is the second click alone.)
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTRY_COMPARE(browser.opened.size(), 1);
    QCOMPARE(browser.opened.at(0).toString(), the_url(QStringLiteral("100")));
    // Enter on the current row does the same.
    table->setFocus();
    table->setCurrentIndex(w.model()->index(4, 0));
    QTest::keyClick(table, Qt::Key_Return);
    QTRY_COMPARE(browser.opened.size(), 2);
    QCOMPARE(browser.opened.at(1).toString(), the_url(QStringLiteral("101")));
    // An id that cannot go into an address opens nothing and says why.
    table->setCurrentIndex(w.model()->index(0, 0));
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(browser.opened.size(), 2);
    QCOMPARE(w.status(), QStringLiteral("无法打开商品页面：商品 id“1&x=2”无效，只能由字母和数字组成"));
}

void TestHistory::keyboardAndScreen()
{
    MainWindow main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    main.apply_history->trigger();
    auto *w = main.findChild<HistoryWindow *>();
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->windowTitle(), QStringLiteral("申请记录"));
    // Inside the screen's free area.
    const QRect area = w->screen()->availableGeometry();
    QVERIFY2(area.contains(w->frameGeometry()),
             qPrintable(rect_text(w->frameGeometry()) + QStringLiteral(" outside ") + rect_text(area)));
    // Every control named for a screen reader, and Tab going through them in the screen's order.
    const QList<QWidget *> order{w->range(), w->search(), w->table(), w->exportButton(),
                                 w->findChildren<QPushButton *>().value(1)};
    for (QWidget *control : order) {
        QVERIFY(control);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
        QVERIFY2(a && !a->text(QAccessible::Name).isEmpty(), control->metaObject()->className());
    }
    w->range()->setFocus();
    QTRY_VERIFY(w->range()->hasFocus());
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY2(order.at(i)->hasFocus() || order.at(i)->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(QStringLiteral("after Tab %1: %2")
                                .arg(i)
                                .arg(QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()))));
    }
    // Escape closes it; the menu opens the same window again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!w->isVisible());
    main.apply_history->trigger();
    QCOMPARE(main.findChild<HistoryWindow *>(), w);
    QTRY_VERIFY(w->isVisible());
}

void TestHistory::mainWindow()
{
    MainWindow main;
    // The entry right after the browser import.
    const QList<QAction *> entries = main.menu->actions();
    QCOMPARE(entries.indexOf(main.apply_history), entries.indexOf(main.import_browser) + 1);
    QCOMPARE(main.apply_history->text(), QStringLiteral("申请记录…"));
    // The day's count between "开始申请" and the first sort button, moving neither.
    QCOMPARE(main.today_count->parentWidget(), main.groupBox_4);
    QCOMPARE(main.today_count->text(), QStringLiteral("今日 1/15"));
    QVERIFY(main.today_count->geometry().top() >= main.pushButton_4->geometry().bottom());
    QVERIFY(main.today_count->geometry().bottom() < main.radioButton->geometry().top());
    QCOMPARE(main.pushButton_4->geometry(), QRect(10, 330, 88, 30));
    QCOMPARE(main.radioButton->geometry(), QRect(10, 390, 89, 16));
    QVERIFY(!QAccessible::queryAccessibleInterface(main.today_count)->text(QAccessible::Name).isEmpty());
    // Another program's run (a timer's): the count follows.
    record(scratch->path(),
           {{journal::system_now(), QStringLiteral("300"), QStringLiteral("定时申请"), journal::Outcome::Success}});
    main.show_today_count();
    QCOMPARE(main.today_count->text(), QStringLiteral("今日 2/15"));
}

void TestHistory::runReachesWindow()
{
    Simulator &sim = the_simulator();
    sim.reset();
    sim.control_raw(QStringLiteral("/__sim/catalogue"),
                    "{\"query\":\"cateId2=6\",\"offers\":[{\"id\":105,\"title\":\"试用商品5\",\"price\":9,"
                    "\"totalNum\":1,\"requestNum\":1,\"startTime\":0,\"endTime\":0,\"pic\":\"//x/1.jpg\"}]}");
    write_cookie_file(sim.new_session());
    MainWindow main;
    QCOMPARE(main.today_count->text(), QStringLiteral("今日 1/15"));
    main.apply_history->trigger();
    auto *w = main.findChild<HistoryWindow *>();
    QVERIFY(w);
    QCOMPARE(w->model()->rowCount(), 8);
    // The row menu's run: its record reaches the count and the open window.
    main.apply(QStringLiteral("105"), QStringLiteral("试用商品5"));
    QTRY_VERIFY_WITH_TIMEOUT(main.apply_it.isNull(), 20000);
    QCOMPARE(main.today_count->text(), QStringLiteral("今日 2/15"));
    QCOMPARE(w->model()->rowCount(), 10);
    const journal::CallRow *newest = w->model()->row_at(0);
    QVERIFY(newest);
    QCOMPARE(newest->call.title, QStringLiteral("试用商品5"));
    QCOMPARE(newest->call.outcome, journal::Outcome::Success);
    QCOMPARE(newest->origin, journal::Origin::RowMenu);
}

void TestHistory::unreadable()
{
    // A folder where the journal should be: the count is unknown, and says why.
    QFile::remove(scratch->file(journal::kFileName));
    QVERIFY(QDir(scratch->path()).mkdir(journal::kFileName));
    MainWindow main;
    QCOMPARE(main.today_count->text(), QStringLiteral("今日 ?/15"));
    QCOMPARE(main.today_count->toolTip(),
             QStringLiteral("今日已成功申请的数目未知：申请记录 history.sqlite 无法读取（它不是文件）"));
    main.apply_history->trigger();
    auto *w = main.findChild<HistoryWindow *>();
    QVERIFY(w);
    QCOMPARE(w->status(), QStringLiteral("无法读取申请记录 history.sqlite：它不是文件"));
    QCOMPARE(w->model()->rowCount(), 0);
}

QUORBEL_SIMULATOR_TEST_MAIN(TestHistory, false)

#include "tst_history.moc"
