// The offer list in the main window: a delivered list filtered by the keyword
// boxes, sorted by the sort buttons and shown in the table; and the whole
// fetch from "获取列表" against the platform simulator.

#include "catalogue/answers.h"
#include "catalogue/window/offercells.h"
#include "platform.h"
#include "testsupport.h"
#include "window/mainwindow.h"
#include "workers.h"

#include <QtTest>

#include <QHeaderView>
#include <QTextBlock>

#include <ctime>
#include <memory>

namespace {

// Tests for the main window's offer list, using a small JSON array of four offers to check the
// table that filtrate_apply_list fills: the order of its rows, the text of its cells, the data
// kept on each row and the lines written to the log browser. Each test gets a fresh scratch
// directory, a reset simulator and a new MainWindow, and is torn down in the reverse order. The
// filter tests set the keyword boxes and checkboxes before a list is applied, and the sort tests
// click radio buttons before or after. The fetch tests write a session cookie, load offers into
// the simulator through its control paths, click the fetch button and wait on the log for the
// finish line or the error.
OfferList offers(const QString &arrayText) { return offer_rows(arrayText); }

// The id and price are spliced in raw, so a caller can pass a JSON number or a quoted string; the
// picture name is the id with its quotes removed, so "\"2\"" gives pic/2.jpg.
QString rec(const QString &id, const QString &title, const QString &price, qint64 start)
{
    // The three-argument arg fills %1 to %3 in one pass, so a title holding a percent sign is not
    // substituted again by the later arg calls.
    return QStringLiteral("{\"id\":%1,\"title\":\"%2\",\"price\":%3,\"totalNum\":1,\"requestNum\":3,"
                          "\"startTime\":%4,\"endTime\":1700600000000,\"pic\":\"//127.0.0.1:1/pic/%5.jpg\"}")
        .arg(id, title, price)
        .arg(start)
        .arg(QString(id).remove(QLatin1Char('"')));
}

// 补水面膜 99, 口红礼盒 "100.00", 面膜口红套装 12.5, 防晒霜 100.0, started in that order of days.
OfferList sample()
{
    return offers(
        QLatin1Char('[') + rec(QStringLiteral("1"), QStringLiteral("补水面膜"), QStringLiteral("99"), 1700000000000) +
        QLatin1Char(',') +
        rec(QStringLiteral("\"2\""), QStringLiteral("口红礼盒"), QStringLiteral("\"100.00\""), 1700100000000) +
        QLatin1Char(',') +
        rec(QStringLiteral("3"), QStringLiteral("面膜口红套装"), QStringLiteral("12.5"), 1700200000000) +
        QLatin1Char(',') +
        rec(QStringLiteral("9007199254740993"), QStringLiteral("防晒霜"), QStringLiteral("100.0"), 1700050000000) +
        QLatin1Char(']'));
}

QStringList column(QTableWidget *table, int c)
{
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << (table->item(r, c) ? table->item(r, c)->text() : QStringLiteral("<none>"));
    return out;
}

// What a row keeps beside the columns shown: its picture address or its id.
QStringList kept(QTableWidget *table, QString (*field)(const QTableWidget *, int))
{
    // field is a per-row reader such as offercells::picture or offercells::id, called with the
    // table and the row index.
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << field(table, r);
    return out;
}

// Each QTextBlock is one paragraph, so empty paragraphs come back as empty strings, and the
// expected logs include them.
QStringList log_lines(MainWindow &w)
{
    QStringList out;
    for (QTextBlock b = w.textBrowser->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

} // namespace

class TestOfferTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // TZ must be set before tzset for the C time functions to see it; the first start time,
        // 1700000000000 ms, is 22:13 UTC and shows as 06:13 only at UTC+8.
        qputenv("TZ", "Asia/Shanghai"); // the times are written for UTC+8
        ::tzset();
    }
    void init()
    {
        // The scratch directory is created before the window, so the window's config.ini lives in
        // the fresh directory rather than one left by an earlier test.
        scratch.reset(new ScratchDir);
        the_simulator().reset();
        w.reset(new MainWindow);
    }
    void cleanup()
    {
        w.reset();
        workers::stop_all();
        scratch.reset();
    }

    void listShownAsDelivered();
    void filters_data();
    void filters();
    void emptyListStillFinishes();
    void sortButtons();
    void rowRemovedFromTableComesBack();
    void lastDeliveryWins();

    void fetchFillsTable();
    void failedFetchKeepsTable();

private:
    // Holds the directory that config.ini is written to; sortButtons reads the file back from it.
    std::unique_ptr<ScratchDir> scratch;
    std::unique_ptr<MainWindow> w;
};

void TestOfferTable::listShownAsDelivered()
{
    // With no checkbox set and no sort chosen, the rows keep the delivered order.
    w->filtrate_apply_list(sample());
    QTableWidget *t = w->tableWidget;
    QCOMPARE(t->rowCount(), 4);
    QCOMPARE(column(t, 0), (QStringList{QStringLiteral("补水面膜"), QStringLiteral("口红礼盒"),
                                        QStringLiteral("面膜口红套装"), QStringLiteral("防晒霜")}));
    // Prices are shown as delivered: "100.00" keeps its zeros, and the number 99 shows as 99.
    QCOMPARE(column(t, 1), (QStringList{QStringLiteral("99"), QStringLiteral("100.00"), QStringLiteral("12.5"),
                                        QStringLiteral("100.0")}));
    QCOMPARE(column(t, 4), QVector<QString>(4, QStringLiteral("333.33")).toList());
    QCOMPARE(column(t, 5).first(), QStringLiteral("2023-11-15 06:13"));
    // The picture address and the id ride on the title cell: no column of
    // the table holds them, hidden or shown.
    QCOMPARE(t->columnCount(), offercells::kShownColumns);
    QCOMPARE(kept(t, offercells::picture).first(), QStringLiteral("https://127.0.0.1:1/pic/1.jpg"));
    QCOMPARE(kept(t, offercells::id), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                                   QStringLiteral("9007199254740993")}));
    for (int r = 0; r < t->rowCount(); ++r) {
        QCOMPARE(t->rowHeight(r), 30);
        for (int c = 0; c < t->columnCount(); ++c)
            QCOMPARE(Qt::Alignment(t->item(r, c)->textAlignment()), Qt::AlignCenter);
    }
    QCOMPARE(w->filtrated_items.size(), 4);
    // A single delivery logs one finish line between two empty paragraphs.
    QCOMPARE(log_lines(*w), (QStringList{QString(), QStringLiteral("获取信息完毕！"), QString()}));
}

void TestOfferTable::filters_data()
{
    QTest::addColumn<bool>("keepOn");
    QTest::addColumn<QString>("keep");
    QTest::addColumn<bool>("dropOn");
    QTest::addColumn<QString>("drop");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("log");
    const QString keeping = QStringLiteral("正在保留设定想要的商品信息...");
    const QString dropping = QStringLiteral("正在清除不想要的商品信息...");
    const QStringList done{QString(), QStringLiteral("获取信息完毕！"), QString()};
    // Kept offers come grouped by keyword, in keyword order: for "口红" then "面膜", 口红礼盒 and 面膜口红套装
    // come first, then 补水面膜, while 面膜口红套装 is not listed a second time.
    QTest::newRow("both off") << false << "面膜" << false << "口红"
                              << QStringList{QStringLiteral("补水面膜"), QStringLiteral("口红礼盒"),
                                             QStringLiteral("面膜口红套装"), QStringLiteral("防晒霜")}
                              << done;
    // An offer matching two keywords is listed once; empty lines are no keywords.
    QTest::newRow("keep two") << true << "口红\n\n面膜\n"
                              << false << ""
                              << QStringList{QStringLiteral("口红礼盒"), QStringLiteral("面膜口红套装"),
                                             QStringLiteral("补水面膜")}
                              << QStringList{keeping} + done;
    QTest::newRow("drop with an empty line")
        << false << "" << true << "\n口红\n"
        << QStringList{QStringLiteral("补水面膜"), QStringLiteral("防晒霜")} << QStringList{dropping} + done;
    // Keeping 面膜 leaves 补水面膜 and 面膜口红套装, and dropping 口红 then removes the second; the log shows
    // the keep step before the drop step.
    QTest::newRow("keep then drop") << true << "面膜" << true << "口红" << QStringList{QStringLiteral("补水面膜")}
                                    << QStringList{keeping, dropping} + done;
    // The keywords as config.ini gives them back: trimmed at both ends of the
    // list, split at commas; the same offers before and after a restart.
    QTest::newRow("blank before a keyword")
        << true << " 口红" << false << "" << QStringList{QStringLiteral("口红礼盒"), QStringLiteral("面膜口红套装")}
        << QStringList{keeping} + done;
    // The trailing blank is trimmed, so "口红 " drops the same offers as "口红".
    QTest::newRow("blank after a drop keyword")
        << false << "" << true << "口红 " << QStringList{QStringLiteral("补水面膜"), QStringLiteral("防晒霜")}
        << QStringList{dropping} + done;
    // The comma splits the line into 防晒 and 口红, and 防晒's match comes first.
    QTest::newRow("comma inside a line") << true << "防晒,口红" << false << ""
                                         << QStringList{QStringLiteral("防晒霜"), QStringLiteral("口红礼盒"),
                                                        QStringLiteral("面膜口红套装")}
                                         << QStringList{keeping} + done;
}

void TestOfferTable::filters()
{
    QFETCH(bool, keepOn);
    QFETCH(QString, keep);
    QFETCH(bool, dropOn);
    QFETCH(QString, drop);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, log);
    w->textEdit->setPlainText(keep);
    w->textEdit_2->setPlainText(drop);
    w->checkBox->setChecked(keepOn);
    w->checkBox_2->setChecked(dropOn);
    w->textBrowser->clear();
    w->filtrate_apply_list(sample());
    QCOMPARE(column(w->tableWidget, 0), titles);
    QCOMPARE(w->filtrated_items.size(), titles.size());
    QStringList lines = log_lines(*w);
    if (lines.first().isEmpty() && lines.size() > log.size())
        lines.removeFirst(); // the paragraph clear() leaves
    QCOMPARE(lines, log);

    // After a restart the keywords come from config.ini: the same offers.
    {
        // A second window in the same scratch directory reads the keywords from config.ini, so
        // getting the same titles shows that they were saved; the block destroys it before the
        // test goes on.
        MainWindow again;
        again.filtrate_apply_list(sample());
        QCOMPARE(column(again.tableWidget, 0), titles);
    }

    // Changing the boxes later does not filter the shown list again.
    w->textEdit->setPlainText(QStringLiteral("防晒"));
    QCOMPARE(column(w->tableWidget, 0), titles);
}

void TestOfferTable::emptyListStillFinishes()
{
    w->filtrate_apply_list(sample());
    // The empty delivery clears both the table and filtrated_items, and still logs its own finish
    // line, which makes two in all.
    w->filtrate_apply_list(OfferList());
    QCOMPARE(w->tableWidget->rowCount(), 0);
    QVERIFY(w->filtrated_items.isEmpty());
    QCOMPARE(w->textBrowser->toPlainText().count(QStringLiteral("获取信息完毕！")), 2);
}

void TestOfferTable::sortButtons()
{
    w->show();
    // A sort chosen before any list is applied to the next delivery, ordered by start time:
    // 1700000000000, 1700050000000, 1700100000000, 1700200000000.
    QTest::mouseClick(w->radioButton_3, Qt::LeftButton); // start time up, before any list
    w->filtrate_apply_list(sample());                    // sorted as delivered
    QCOMPARE(column(w->tableWidget, 0), (QStringList{QStringLiteral("补水面膜"), QStringLiteral("防晒霜"),
                                                     QStringLiteral("口红礼盒"), QStringLiteral("面膜口红套装")}));
    // Prices compare by value whether given as numbers or as text: 12.5 < 99 < 100.0 = 100.00. The
    // tie keeps the earlier start-time order, so 防晒霜's "100.0" stays before "100.00".
    QTest::mouseClick(w->radioButton, Qt::LeftButton); // price up: numbers and decimal texts by value
    QCOMPARE(column(w->tableWidget, 1), (QStringList{QStringLiteral("12.5"), QStringLiteral("99"),
                                                     QStringLiteral("100.0"), QStringLiteral("100.00")}));
    // The click also writes the chosen sort to config.ini.
    QVERIFY(scratch->read(QStringLiteral("config.ini")).contains("方式 = -2"));
    // Equal prices keep the start-time order going down too.
    QTest::mouseClick(w->radioButton_2, Qt::LeftButton);
    // Going down, 100.0 and 100.00 tie and keep the start-time order (防晒霜, 口红礼盒), followed by 99
    // and then 12.5.
    QCOMPARE(column(w->tableWidget, 0), (QStringList{QStringLiteral("防晒霜"), QStringLiteral("口红礼盒"),
                                                     QStringLiteral("补水面膜"), QStringLiteral("面膜口红套装")}));
    // filtrated_items is reordered along with the table.
    QCOMPARE(w->filtrated_items.at(0)[offer::Title].shown(), QStringLiteral("防晒霜"));
    // Every record has the end time 1700600000000, so sorting by it leaves the previous order.
    QTest::mouseClick(w->radioButton_6, Qt::LeftButton); // end time down: all equal, order kept
    QCOMPARE(column(w->tableWidget, 0).first(), QStringLiteral("防晒霜"));
}

void TestOfferTable::rowRemovedFromTableComesBack()
{
    w->show();
    w->filtrate_apply_list(sample());
    // removeRow changes only the widget; the window's list is not told.
    w->tableWidget->removeRow(1);
    QCOMPARE(w->tableWidget->rowCount(), 3);
    QCOMPARE(w->filtrated_items.size(), 4); // the list keeps it
    QTest::mouseClick(w->radioButton_4, Qt::LeftButton);
    QTest::mouseClick(w->radioButton_4, Qt::LeftButton); // the checked button again
    // The clicks rebuild the table from filtrated_items, which brings the removed row back.
    QCOMPARE(w->tableWidget->rowCount(), 4);
}

void TestOfferTable::lastDeliveryWins()
{
    w->filtrate_apply_list(sample());
    // mid(2) keeps the last two offers, and the second delivery replaces the first rather than
    // adding to it.
    w->filtrate_apply_list(sample().mid(2));
    QCOMPARE(column(w->tableWidget, 0), (QStringList{QStringLiteral("面膜口红套装"), QStringLiteral("防晒霜")}));
}

void TestOfferTable::fetchFillsTable()
{
    write_cookie_file(the_simulator().new_session());
    // The simulator answers the query cateId2=2 with three offers, all with the same start time.
    the_simulator().control_raw(
        QStringLiteral("/__sim/catalogue"),
        "{\"query\":\"cateId2=2\",\"offers\":[" +
            rec(QStringLiteral("21"), QStringLiteral("洁面乳"), QStringLiteral("39"), 1700000000000).toUtf8() + "," +
            rec(QStringLiteral("22"), QStringLiteral("洁面泡沫"), QStringLiteral("29.9"), 1700000000000).toUtf8() +
            "," +
            rec(QStringLiteral("23"), QStringLiteral("已申请的洁面"), QStringLiteral("19"), 1700000000000).toUtf8() +
            "]}");
    // Offer 23 is marked as applied, so it is left out of the table and only two rows remain.
    the_simulator().control_raw(QStringLiteral("/__sim/applied"), "{\"ids\":[23]}");
    w->show();
    QTest::mouseClick(w->radioButton, Qt::LeftButton); // price up
    w->textBrowser->clear();
    // Checks the third child of the first category; the fetch covers only checked categories.
    w->treeWidget->topLevelItem(0)->child(2)->setCheckState(0, Qt::Checked); // 洁面
    QTest::mouseClick(w->pushButton_3, Qt::LeftButton);
    // The worker thread is set as soon as the button is clicked, before the fetch has finished.
    QVERIFY(!w->get_thread.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(w->textBrowser->toPlainText().contains(QStringLiteral("获取信息完毕！")), 20000);
    // Price up puts 29.9 before 39.
    QCOMPARE(column(w->tableWidget, 0), (QStringList{QStringLiteral("洁面泡沫"), QStringLiteral("洁面乳")}));
    QStringList lines = log_lines(*w);
    // Empty paragraphs are dropped so that only the progress messages are compared.
    lines.removeAll(QString());
    QCOMPARE(lines, (QStringList{QStringLiteral("开始执行任务"), QStringLiteral("开始获取选择的类别商品"),
                                 QStringLiteral("当前分类共1页"), QStringLiteral("正在获取第1页商品信息..."),
                                 QStringLiteral("开始获取已申请过的商品..."), QStringLiteral("总共已申请商品有1页"),
                                 QStringLiteral("正在获取第1页已申请商品信息..."), QStringLiteral("获取信息完毕！")}));
    // QTRY retries until the count of live workers falls to zero after the finish.
    QTRY_COMPARE(workers::alive(), 0); // the finished worker is freed
}

void TestOfferTable::failedFetchKeepsTable()
{
    write_cookie_file(the_simulator().new_session());
    w->filtrate_apply_list(sample());
    // The session the cookie names is expired after a list is already shown, so the fetch fails on
    // its first page.
    the_simulator().expire_sessions();
    w->treeWidget->topLevelItem(3)->setCheckState(0, Qt::Checked);
    QTest::mouseClick(w->pushButton_3, Qt::LeftButton);
    // A null get_thread means the worker has ended; the log line is then checked with retries.
    QTRY_VERIFY_WITH_TIMEOUT(w->get_thread.isNull(), 20000);
    QTRY_VERIFY(
        log_lines(*w).last().startsWith(QStringLiteral("获取商品列表失败（cateId=40，第 1 页）：账号已失效，请重新登陆")));
    // The failed fetch leaves the earlier four rows and the list of four offers as they were.
    QCOMPARE(w->tableWidget->rowCount(), 4);
    QCOMPARE(w->filtrated_items.size(), 4);
}

QUORBEL_SIMULATOR_TEST_MAIN(TestOfferTable, false)

#include "tst_offertable.moc"
