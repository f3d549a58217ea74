// The offer table's row actions on the real widgets: the picture preview,
// the row menu's three entries, and "开始申请" over the list, against the
// platform simulator.

#include "apply/applyproduct.h"
#include "catalogue/answers.h"
#include "net/httpclient.h"
#include "platform.h"
#include "testsupport.h"
#include "window/mainwindow.h"
#include "workers.h"

#include <QtTest>

#include <QDesktopServices>
#include <QMenu>
#include <QTextBlock>

#include <memory>

namespace {

// Rows whose pictures are the simulator's: ids 100 + i, prices 10 - i, the
// pictures at the given paths.
OfferList rows(const QStringList &pictures)
{
    const int port = QUrl(the_simulator().base()).port();
    QStringList records;
    for (int i = 0; i < pictures.size(); ++i)
        records << QStringLiteral("{\"id\":%1,\"title\":\"试用商品%2\",\"price\":%3,\"totalNum\":1,\"requestNum\":1,"
                                  "\"startTime\":0,\"endTime\":0,\"pic\":\"%4\"}")
                       .arg(100 + i)
                       .arg(i)
                       .arg(10 - i)
                       .arg(QStringLiteral("//127.0.0.1:%1").arg(port) + pictures.at(i));
    return offer_rows(QLatin1Char('[') + records.join(QLatin1Char(',')) + QLatin1Char(']'));
}

QPixmap preview(MainWindow &w) { return w.label->pixmap(Qt::ReturnByValue); }

// A picture of the simulator, fetched and decoded here.
QImage picture_at(const QString &path)
{
    net::HttpClient client(10000);
    return QImage::fromData(client.get(QUrl(the_simulator().url(path)), CookieMap()).body);
}

QString last_line(MainWindow &w) { return w.textBrowser->document()->lastBlock().text(); }

// Catches what would open in the desktop's browser.
class BrowserCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class TestTableActions : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        scratch.reset(new ScratchDir);
        the_simulator().reset();
        session = the_simulator().new_session();
        write_cookie_file(session);
        // The offers the gateway knows, so that applications can succeed.
        QByteArrayList records;
        for (int i = 0; i < 4; ++i)
            records << QStringLiteral("{\"id\":%1,\"title\":\"试用商品%2\",\"price\":1,\"totalNum\":1,\"requestNum\":1,"
                                      "\"startTime\":0,\"endTime\":0,\"pic\":\"//x/1.jpg\"}")
                           .arg(100 + i)
                           .arg(i)
                           .toUtf8();
        the_simulator().control_raw(QStringLiteral("/__sim/catalogue"),
                                    "{\"query\":\"cateId2=6\",\"offers\":[" + records.join(',') + "]}");
        w.reset(new MainWindow);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void cleanup()
    {
        workers::stop_all();
        w.reset();
        scratch.reset();
        platform::set_time_limits(20000, 10000);
    }

    void previewFollowsSelection();
    void previewNeverHoldsTheWindow();
    void previewOfANonImage();
    void previewFailures_data();
    void previewFailures();

    void menuOpensAtThePointer();
    void menuAppliesForTheRow();
    void menuOpensTheOfferPage();
    void menuRefusesUnsafeIds_data();
    void menuRefusesUnsafeIds();
    void menuRemovesTheRowOnly();
    void menuDismissedDoesNothing();
    void menuBelowTheRows();

    void applyRunOverTheList();
    void secondClickWhileRunning();

private:
    // Right-clicks at `pos` in the table's viewport and picks `entry` (empty: dismisses the menu).
    void use_menu(const QPoint &pos, const QString &entry);
    QPoint row_point(int row) const;

    // Where the last menu opened, and which entry lay just inside its top-left corner.
    QRect menuGeometry;
    QString entryAtCorner;

    std::unique_ptr<ScratchDir> scratch;
    std::unique_ptr<MainWindow> w;
    CookieMap session;
};

QPoint TestTableActions::row_point(int row) const
{
    return w->tableWidget->visualRect(w->tableWidget->model()->index(row, 0)).center();
}

void TestTableActions::use_menu(const QPoint &pos, const QString &entry)
{
    QWidget *viewport = w->tableWidget->viewport();
    bool picked = false;
    QStringList texts;
    // Looks for the menu until it is up: on a busy machine the click that
    // precedes it may take longer than any fixed wait.
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        poll.stop();
        menuGeometry = menu->geometry();
        const QAction *corner = menu->actionAt(menu->mapFromGlobal(menuGeometry.topLeft() + QPoint(4, 4)));
        entryAtCorner = corner ? corner->text() : QString();
        for (QAction *a : menu->actions())
            texts << a->text();
        for (QAction *a : menu->actions()) {
            if (a->text() == entry) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                picked = true;
                return;
            }
        }
        QTest::keyClick(menu, Qt::Key_Escape);
        picked = true;
    });
    poll.start();
    // The press makes the row current, as a real right-click does; the menu
    // request follows it.
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, pos);
    QContextMenuEvent request(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
    QApplication::sendEvent(viewport, &request);
    QVERIFY(picked);
    QCOMPARE(texts,
             (QStringList{QStringLiteral("申请此项"), QStringLiteral("在网页中查看"), QStringLiteral("删除此信息")}));
}

void TestTableActions::previewFollowsSelection()
{
    w->filtrate_apply_list(rows({QStringLiteral("/pic/101.png"), QStringLiteral("/pic/102.jpg")}));
    QCOMPARE(w->label->text(), QStringLiteral("点击商品列表查看"));
    QTest::mouseClick(w->tableWidget->viewport(), Qt::LeftButton, Qt::NoModifier, row_point(0));
    QTRY_VERIFY(!preview(*w).isNull());
    QCOMPARE(preview(*w).toImage(), picture_at(QStringLiteral("/pic/101.png")));
    QVERIFY(w->label->hasScaledContents()); // stretched over the whole preview
    QVERIFY(w->label->text().isEmpty());
    QTest::mouseClick(w->tableWidget->viewport(), Qt::LeftButton, Qt::NoModifier, row_point(1));
    const QImage second = picture_at(QStringLiteral("/pic/102.jpg"));
    QVERIFY(second != picture_at(QStringLiteral("/pic/101.png"))); // a JPEG of another offer
    QTRY_COMPARE(preview(*w).toImage(), second);
    // No cookie goes with a picture.
    bool seen = false;
    for (const QJsonValue &r : the_simulator().requests()) {
        const QJsonObject request = r.toObject();
        if (request.value(QStringLiteral("path")).toString().startsWith(QLatin1String("/pic/"))) {
            QVERIFY(request.value(QStringLiteral("cookies")).toArray().isEmpty());
            seen = true;
        }
    }
    QVERIFY(seen);
}

void TestTableActions::previewNeverHoldsTheWindow()
{
    platform::set_time_limits(20000, 20000);
    the_simulator().fault(QStringLiteral("/pic/slow.png"), QStringLiteral("delay"), {{QStringLiteral("seconds"), 30}});
    the_simulator().fault(QStringLiteral("/pic/late.png"), QStringLiteral("delay"), {{QStringLiteral("seconds"), 1.5}});
    // 试用商品0 (price 10) hangs, 1 (9) and 2 (8) come at once, 3 (7) comes late.
    w->filtrate_apply_list(rows({QStringLiteral("/pic/slow.png"), QStringLiteral("/pic/101.png"),
                                 QStringLiteral("/pic/102.jpg"), QStringLiteral("/pic/late.png")}));
    QWidget *viewport = w->tableWidget->viewport();
    const auto row_of = [&](const QString &title) {
        for (int r = 0; r < w->tableWidget->rowCount(); ++r) {
            if (w->tableWidget->item(r, 0)->text() == title)
                return r;
        }
        return -1;
    };
    const auto picture_asked = [&](const QString &path) {
        for (const QJsonValue &r : the_simulator().requests()) {
            if (r.toObject().value(QStringLiteral("path")).toString() == path)
                return true;
        }
        return false;
    };

    QElapsedTimer t;
    t.start();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, row_point(row_of(QStringLiteral("试用商品0"))));
    QTRY_VERIFY(picture_asked(QStringLiteral("/pic/slow.png"))); // the platform holds its answer
    // A sort click and typing take effect while it hangs.
    QTest::mouseClick(w->radioButton, Qt::LeftButton); // price up
    QCOMPARE(w->tableWidget->item(0, 0)->text(), QStringLiteral("试用商品3"));
    QTest::keyClicks(w->textEdit, QStringLiteral("mask"));
    QCOMPARE(w->textEdit->toPlainText(), QStringLiteral("mask"));
    QTRY_VERIFY(scratch->read(QStringLiteral("config.ini")).contains("mask")); // once typing pauses
    QCOMPARE(workers::alive(), 1);                                             // the picture's download, still waiting
    QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));   // far from its 20 s limit
    QVERIFY(preview(*w).isNull());

    // A click on another row: its picture shows, and the hanging one is given up.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, row_point(row_of(QStringLiteral("试用商品1"))));
    QTRY_COMPARE(preview(*w).toImage(), picture_at(QStringLiteral("/pic/101.png")));
    QTRY_COMPARE_WITH_TIMEOUT(workers::alive(), 0, 2000);
    QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));

    // A late picture overtaken by a newer selection never shows.
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, row_point(row_of(QStringLiteral("试用商品3"))));
    QVERIFY(preview(*w).isNull());         // not the previous offer's picture meanwhile
    QTest::keyClick(viewport, Qt::Key_Up); // 试用商品3 is first: up does nothing
    QTest::keyClick(viewport, Qt::Key_Down);
    QCOMPARE(w->tableWidget->item(w->tableWidget->currentRow(), 0)->text(), QStringLiteral("试用商品2"));
    const QImage last = picture_at(QStringLiteral("/pic/102.jpg"));
    QTRY_COMPARE(preview(*w).toImage(), last);
    QTest::qWait(2000); // past the late picture's delay
    QCOMPARE(preview(*w).toImage(), last);
    // Given-up downloads are no failures.
    QVERIFY2(!w->textBrowser->toPlainText().contains(QStringLiteral("商品图片")), qPrintable(last_line(*w)));
}

void TestTableActions::previewOfANonImage()
{
    w->filtrate_apply_list(rows({QStringLiteral("/pic/101.png"), QStringLiteral("/pic/broken.jpg")}));
    w->tableWidget->selectRow(0);
    QTRY_VERIFY(!preview(*w).isNull());
    w->tableWidget->selectRow(1);
    QTRY_COMPARE(last_line(*w), QStringLiteral("商品图片无法显示：回应不是图片"));
    QVERIFY(preview(*w).isNull()); // empty: no picture and no text
    QVERIFY(w->label->text().isEmpty());
}

void TestTableActions::previewFailures_data()
{
    QTest::addColumn<QString>("address"); // "sim:" + a path of the simulator
    QTest::addColumn<QString>("line");
    QTest::newRow("time limit") << "sim:/pic/slow.png"
                                << "商品图片获取失败：连接超时（1 秒）";
    QTest::newRow("not https") << "http://127.0.0.1:1/a.png"
                               << "商品图片获取失败：不是 https 地址，未发送";
    QTest::newRow("no address") << ""
                                << "商品图片获取失败：不是 https 地址，未发送";
    QTest::newRow("nothing listens") << "https://127.0.0.1:1/a.png"
                                     << "商品图片获取失败：连接被拒绝";
}

void TestTableActions::previewFailures()
{
    QFETCH(QString, address);
    QFETCH(QString, line);
    the_simulator().fault(QStringLiteral("/pic/slow.png"), QStringLiteral("delay"), {{QStringLiteral("seconds"), 5}});
    platform::set_time_limits(20000, 1000);
    OfferList list = rows({QStringLiteral("/pic/102.png"), QStringLiteral("/pic/101.png")});
    if (address.startsWith(QLatin1String("sim:")))
        address = the_simulator().url(address.mid(4));
    list[1][offer::Picture] = catalogue::Value::text(address);
    w->filtrate_apply_list(list);
    w->tableWidget->selectRow(0);
    QTRY_VERIFY(!preview(*w).isNull());
    w->textBrowser->clear();
    w->tableWidget->selectRow(1);
    QVERIFY(preview(*w).isNull());
    QTRY_COMPARE_WITH_TIMEOUT(last_line(*w), line, 3000); // the download ends at its limit
    QTest::qWait(200);
    QCOMPARE(w->textBrowser->toPlainText().count(QStringLiteral("商品图片")), 1); // once
    QVERIFY(preview(*w).isNull());
}

void TestTableActions::menuOpensAtThePointer()
{
    w->move(0, 0);
    w->filtrate_apply_list(
        rows({QStringLiteral("/pic/100.png"), QStringLiteral("/pic/101.png"), QStringLiteral("/pic/102.png")}));
    QWidget *viewport = w->tableWidget->viewport();
    for (const QPoint &pointer : {row_point(0), row_point(2) + QPoint(40, 3), QPoint(5, 5)}) {
        menuGeometry = QRect();
        use_menu(pointer, QString());
        const QPoint onScreen = viewport->mapToGlobal(pointer);
        // Top-left at the pointer, the first entry under it: a click that
        // follows at once never lands on "在网页中查看".
        QVERIFY2((menuGeometry.topLeft() - onScreen).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("menu at %1,%2, pointer at %3,%4")
                                .arg(menuGeometry.x())
                                .arg(menuGeometry.y())
                                .arg(onScreen.x())
                                .arg(onScreen.y())));
        QCOMPARE(entryAtCorner, QStringLiteral("申请此项"));
    }
}

void TestTableActions::menuAppliesForTheRow()
{
    w->filtrate_apply_list(rows({QStringLiteral("/pic/100.png"), QStringLiteral("/pic/101.png")}));
    w->textBrowser->clear();
    use_menu(row_point(1), QStringLiteral("申请此项"));
    QVERIFY(!w->apply_it.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(w->textBrowser->toPlainText().contains(QStringLiteral("申请成功")), 10000);
    const QString log = w->textBrowser->toPlainText();
    QVERIFY(!log.contains(QStringLiteral("开始申请操作"))); // a single application says nothing of its own
    QVERIFY2(log.contains(QStringLiteral("开始申请试用商品： 试用商品1")), qPrintable(log));
    const QJsonObject applications = the_simulator().control(QStringLiteral("/__sim/applications"));
    QCOMPARE(applications.value(QStringLiteral("applied")).toObject().value(QStringLiteral("tester")).toArray(),
             QJsonArray{101});
}

void TestTableActions::menuOpensTheOfferPage()
{
    BrowserCatcher browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    OfferList list = rows({QStringLiteral("/pic/100.png"), QStringLiteral("/pic/101.png")});
    list[1][offer::Id] = catalogue::Value::text(QStringLiteral("1&x=<2>")); // never spliced into an address
    w->filtrate_apply_list(list);
    use_menu(row_point(0), QStringLiteral("在网页中查看"));
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(platform::TRIAL_BASE() + QStringLiteral("/item.htm?id=100"))});
    use_menu(row_point(1), QStringLiteral("在网页中查看"));
    QCOMPARE(browser.opened.size(), 1);
    QCOMPARE(last_line(*w), QStringLiteral("无法打开商品页面：商品 id“1&x=<2>”无效，只能由字母和数字组成"));
}

void TestTableActions::menuRefusesUnsafeIds_data()
{
    // Ids that would change the offer page's address or a gateway call's data.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("shown"); // as the log line names it
    QTest::newRow("quote") << QStringLiteral("1\"x") << QStringLiteral("1\"x");
    QTest::newRow("backslash") << QStringLiteral("1\\x") << QStringLiteral("1\\\\x");
    QTest::newRow("ampersand") << QStringLiteral("1&id=2") << QStringLiteral("1&id=2");
    QTest::newRow("hash") << QStringLiteral("1#x") << QStringLiteral("1#x");
    QTest::newRow("line break") << QStringLiteral("1\n2") << QStringLiteral("1\\n2");
}

void TestTableActions::menuRefusesUnsafeIds()
{
    QFETCH(QString, id);
    QFETCH(QString, shown);
    BrowserCatcher browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    const auto restore = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    OfferList list = rows({QStringLiteral("/pic/100.png")});
    list[0][offer::Id] = catalogue::Value::text(id);
    w->filtrate_apply_list(list);
    the_simulator().reset();

    use_menu(row_point(0), QStringLiteral("在网页中查看"));
    QVERIFY(browser.opened.isEmpty());
    QCOMPARE(last_line(*w),
             QStringLiteral("无法打开商品页面：商品 id“") + shown + QStringLiteral("”无效，只能由字母和数字组成"));

    use_menu(row_point(0), QStringLiteral("申请此项"));
    QTRY_VERIFY(workers::alive() == 0);
    QVERIFY2(last_line(*w).contains(QStringLiteral("无效")), qPrintable(last_line(*w)));
    for (const QJsonValue &r : the_simulator().requests())
        QVERIFY(!r.toObject().value(QStringLiteral("path")).toString().startsWith(QLatin1String("/h5/")));
}

void TestTableActions::menuRemovesTheRowOnly()
{
    w->filtrate_apply_list(
        rows({QStringLiteral("/pic/100.png"), QStringLiteral("/pic/101.png"), QStringLiteral("/pic/102.png")}));
    use_menu(row_point(1), QStringLiteral("删除此信息"));
    QCOMPARE(w->tableWidget->rowCount(), 2);
    QCOMPARE(w->tableWidget->item(1, 0)->text(), QStringLiteral("试用商品2"));
    QCOMPARE(w->filtrated_items.size(), 3);
    // "开始申请" still applies for it: it reads the list.
    w->textBrowser->clear();
    QTest::mouseClick(w->pushButton_4, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w->textBrowser->toPlainText().count(QStringLiteral("申请成功")), 3, 10000);
    QVERIFY(w->textBrowser->toPlainText().contains(QStringLiteral("试用商品1")));
    // And the row comes back at the next click on a sort button.
    QTest::mouseClick(w->radioButton_5, Qt::LeftButton);
    QCOMPARE(w->tableWidget->rowCount(), 3);
}

void TestTableActions::menuDismissedDoesNothing()
{
    w->filtrate_apply_list(rows({QStringLiteral("/pic/100.png"), QStringLiteral("/pic/101.png")}));
    const int before = the_simulator().requests().size();
    w->textBrowser->clear();
    use_menu(row_point(1), QString());
    QCOMPARE(w->tableWidget->rowCount(), 2);
    QTest::qWait(200);
    QVERIFY(w->apply_it.isNull());
    // Only the picture of the row the right-click selected was fetched.
    QCOMPARE(the_simulator().requests().size(), before + 1);
}

void TestTableActions::menuBelowTheRows()
{
    w->filtrate_apply_list(rows({QStringLiteral("/pic/100.png"), QStringLiteral("/pic/101.png")}));
    // Nothing current: the menu opens and its entries do nothing.
    w->tableWidget->setCurrentCell(-1, -1);
    const QPoint below(20, w->tableWidget->viewport()->height() - 5);
    use_menu(below, QStringLiteral("删除此信息"));
    QCOMPARE(w->tableWidget->rowCount(), 2);
    // With a current row the entries act on it, wherever the click was.
    w->tableWidget->selectRow(0);
    use_menu(below, QStringLiteral("删除此信息"));
    QCOMPARE(w->tableWidget->rowCount(), 1);
    QCOMPARE(w->tableWidget->item(0, 0)->text(), QStringLiteral("试用商品1"));
}

void TestTableActions::applyRunOverTheList()
{
    w->filtrate_apply_list(rows({QStringLiteral("/pic/100.png"), QStringLiteral("/pic/101.png")}));
    QTest::mouseClick(w->radioButton, Qt::LeftButton); // price up: 试用商品1 (9) before 试用商品0 (10)
    w->textBrowser->clear();
    QTest::mouseClick(w->pushButton_4, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w->textBrowser->toPlainText().count(QStringLiteral("申请成功")), 2, 10000);
    QStringList lines;
    for (QTextBlock b = w->textBrowser->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    lines.removeAll(QString());
    QCOMPARE(lines, (QStringList{QStringLiteral("开始申请操作"), QStringLiteral("开始收藏店铺任务"),
                                 QStringLiteral("    完成"), QStringLiteral("开始申请试用商品： 试用商品1"),
                                 QStringLiteral("    申请成功，请等待开奖！"), QStringLiteral("开始收藏店铺任务"),
                                 QStringLiteral("    完成"), QStringLiteral("开始申请试用商品： 试用商品0"),
                                 QStringLiteral("    申请成功，请等待开奖！")}));
}

void TestTableActions::secondClickWhileRunning()
{
    the_simulator().fault(QStringLiteral("/h5/mtop.tmall.try.uni/1.0/"), QStringLiteral("delay"),
                          {{QStringLiteral("seconds"), 1}, {QStringLiteral("times"), 1}});
    w->filtrate_apply_list(rows({QStringLiteral("/pic/100.png")}));
    w->textBrowser->clear();
    QTest::mouseClick(w->pushButton_4, Qt::LeftButton);
    QTest::mouseClick(w->pushButton_4, Qt::LeftButton);
    QCOMPARE(last_line(*w), QStringLiteral("申请正在进行中，请等待本次申请结束"));
    // The row menu's "申请此项" is held back too.
    use_menu(row_point(0), QStringLiteral("申请此项"));
    QVERIFY(w->apply_it.isNull());
    QCOMPARE(last_line(*w), QStringLiteral("申请正在进行中，请等待本次申请结束"));
    QTRY_VERIFY_WITH_TIMEOUT(w->apply_thread.isNull(), 10000);
    QCOMPARE(w->textBrowser->toPlainText().count(QStringLiteral("开始申请操作")), 1);
    QCOMPARE(w->textBrowser->toPlainText().count(QStringLiteral("开始收藏店铺任务")), 1);
    // And the other way round: while the row menu's run goes, neither starts another.
    the_simulator().fault(QStringLiteral("/h5/mtop.tmall.try.uni/1.0/"), QStringLiteral("delay"),
                          {{QStringLiteral("seconds"), 1}, {QStringLiteral("times"), 1}});
    use_menu(row_point(0), QStringLiteral("申请此项"));
    QVERIFY(!w->apply_it.isNull());
    QTest::mouseClick(w->pushButton_4, Qt::LeftButton);
    QVERIFY(w->apply_thread.isNull());
    QCOMPARE(last_line(*w), QStringLiteral("申请正在进行中，请等待本次申请结束"));
    use_menu(row_point(0), QStringLiteral("申请此项"));
    QCOMPARE(last_line(*w), QStringLiteral("申请正在进行中，请等待本次申请结束"));
    QTRY_VERIFY_WITH_TIMEOUT(w->apply_it.isNull(), 10000);
    QCOMPARE(w->textBrowser->toPlainText().count(QStringLiteral("开始收藏店铺任务")), 2);
    // Once the runs are over, the button starts another.
    QTest::mouseClick(w->pushButton_4, Qt::LeftButton);
    QCOMPARE(w->textBrowser->toPlainText().count(QStringLiteral("开始申请操作")), 2);
}

QUORBEL_SIMULATOR_TEST_MAIN(TestTableActions, false)

#include "tst_tableactions.moc"
