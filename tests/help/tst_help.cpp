// The usage and about windows of the menu.

#include "testsupport.h"
#include "window/mainwindow.h"

#include <QDialog>
#include <QScrollBar>
#include <QtTest>

#include <memory>

// Every slot runs between init and cleanup, so each test gets its own ScratchDir, and cleanup
// destroys it before the next test's init makes another.
class TestHelp : public QObject
{
    Q_OBJECT

private slots:
    void init() { scratch.reset(new ScratchDir); }
    void cleanup() { scratch.reset(); }

    void usageWindow();
    void eachChoiceMakesANewWindow();
    void aboutWindow();
    void missingIconChangesNothingElse();
    void missingIconsNamedOnce_data();
    void missingIconsNamedOnce();

private:
    static QList<QWidget *> visibleTopLevels(const QString &title);
    std::unique_ptr<ScratchDir> scratch;
};

// Matches titles exactly and skips hidden widgets, so a window that was closed but still exists is
// not counted; the list is empty when nothing matches.
QList<QWidget *> TestHelp::visibleTopLevels(const QString &title)
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == title)
            found << w;
    }
    return found;
}

void TestHelp::usageWindow()
{
    MainWindow w;
    w.show();
    // The window is looked up among top-level widgets because it opens without a parent.
    w.how_to_use->trigger();
    const QList<QWidget *> windows = visibleTopLevels(QStringLiteral("使用说明"));
    QCOMPARE(windows.size(), 1);
    auto *frame = qobject_cast<QFrame *>(windows.first());
    QVERIFY(frame);
    QVERIFY(!frame->parentWidget());
    QVERIFY(!frame->isModal());
    QCOMPARE(frame->size(), QSize(594, 384));
    // Equal minimum and maximum sizes mean the frame's size is fixed.
    QCOMPARE(frame->minimumSize(), frame->maximumSize()); // cannot be resized
    QVERIFY(!frame->windowIcon().isNull());
    auto *text = frame->findChild<QTextBrowser *>();
    QVERIFY(text);
    QCOMPARE(text->geometry(), QRect(40, 60, 511, 281));
    const QString usage = text->toPlainText();
    QVERIFY(usage.startsWith(QStringLiteral(
        "使用说明书\n\n\n1、使用前需要登录账号，可以使用内置的登录器，也可以使用有效的cookies进行登录。cookies获取请查看百度，"
        "格式为字典列表，推荐使用浏览器cookies插件一键复制。\n\n2、")));
    // Five items, each its own paragraph, in order.
    int at = 0;
    // Each item label "N、" must be found at or after the previous one, and from item 2 on the two
    // characters before it must be "\n\n". For example, if "2、" sits at index 120, mid(118, 2)
    // must be a blank line. A missing label gives -1, which fails next >= at because at is never
    // negative.
    for (int item = 1; item <= 5; ++item) {
        const int next = usage.indexOf(QStringLiteral("%1、").arg(item), at);
        QVERIFY2(next >= at && (item == 1 || usage.mid(next - 2, 2) == QStringLiteral("\n\n")), qPrintable(usage));
        at = next;
    }
    QVERIFY(usage.contains(QStringLiteral("3、淘宝试用每天最多申请15个商品")));
    // What the program does now, and nothing it no longer does.
    for (const QString &said : {QStringLiteral("后台"), QStringLiteral("前15个"), QStringLiteral("默认值"),
                                QStringLiteral("日志"), QStringLiteral("检测状态"), QStringLiteral("服务器出错")})
        QVERIFY2(usage.contains(said), qPrintable(said));
    // Each of these phrases must be absent from the text.
    for (const QString &untrue :
         {QStringLiteral("容易崩溃"), QStringLiteral("打不开"), QStringLiteral("不一定能检测出来"),
          QStringLiteral("修复假死"), QStringLiteral("不要自己手动修改")})
        QVERIFY2(!usage.contains(untrue), qPrintable(untrue));
    // The font check waits until the window is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(frame));
    QCOMPARE(frame->font().pixelSize(), QApplication::font().pixelSize());
}

void TestHelp::eachChoiceMakesANewWindow()
{
    MainWindow w;
    // The main window is not shown here, and the action still opens a visible window each time.
    w.how_to_use->trigger();
    w.how_to_use->trigger();
    QList<QWidget *> windows = visibleTopLevels(QStringLiteral("使用说明"));
    QCOMPARE(windows.size(), 2);
    // After the close, the widget is still among the top-level widgets: it is hidden, not
    // destroyed.
    windows.first()->close(); // closing hides it; the other stays
    QCOMPARE(visibleTopLevels(QStringLiteral("使用说明")).size(), 1);
    QVERIFY(QApplication::topLevelWidgets().contains(windows.first()));
}

void TestHelp::aboutWindow()
{
    MainWindow w;
    w.show();
    w.about_app->trigger();
    const QList<QWidget *> windows = visibleTopLevels(QStringLiteral("关于软件"));
    QCOMPARE(windows.size(), 1);
    auto *dialog = qobject_cast<QDialog *>(windows.first());
    QVERIFY(dialog);
    QVERIFY(!dialog->isModal());
    QVERIFY(!dialog->parentWidget());
    QCOMPARE(dialog->size(), QSize(250, 130));
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    const QList<QLabel *> labels = dialog->findChildren<QLabel *>();
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels.at(0)->text(), QStringLiteral("Quorbel"));
    QCOMPARE(labels.at(0)->pos(), QPoint(70, 10));
    QCOMPARE(labels.at(1)->pos(), QPoint(60, 40));
    const QStringList facts = labels.at(1)->text().split(u'\n');
    QCOMPARE(facts.size(), 5);
    QCOMPARE(facts.at(0), QStringLiteral("版本：Beta 1.1"));
    QCOMPARE(facts.at(1), QStringLiteral("语言：C++17"));
    // The Qt the program was built with: the reference build's line is as it always was.
    QCOMPARE(facts.at(2), QT_VERSION_MAJOR == 5 ? QStringLiteral("界面：QT 5") : QStringLiteral("界面：QT 6"));
    QCOMPARE(facts.at(3), QStringLiteral("时间：2019.11.28"));
    // The size check needs more than 3 characters, so something must follow the three-character
    // prefix "作者：".
    QVERIFY(facts.at(4).startsWith(QStringLiteral("作者：")) && facts.at(4).size() > 3);
    for (QLabel *label : labels) {
        QCOMPARE(label->size(), label->sizeHint()); // sized to its text
        // Each label's geometry must lie inside the dialog's own rect. On failure, the message
        // gives the label's position and size as x,y widthxheight.
        QVERIFY2(dialog->rect().contains(label->geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                            .arg(label->x())
                                                                            .arg(label->y())
                                                                            .arg(label->width())
                                                                            .arg(label->height())));
    }
    // The main window stays usable while it is open.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestHelp::missingIconChangesNothingElse()
{
    QVERIFY(QDir(QStringLiteral("resouses")).removeRecursively());
    MainWindow w;
    // An icon with no available sizes has no image loaded, which shows the folder's absence took
    // effect.
    QVERIFY(w.windowIcon().availableSizes().isEmpty());
    w.how_to_use->trigger();
    w.about_app->trigger();
    QWidget *usage = visibleTopLevels(QStringLiteral("使用说明")).value(0);
    QWidget *about = visibleTopLevels(QStringLiteral("关于软件")).value(0);
    QVERIFY(usage && about);
    QCOMPARE(usage->size(), QSize(594, 384));
    QCOMPARE(about->size(), QSize(250, 130));
    // With its icon file gone, the usage window either has no icon or shows the application's own
    // icon.
    QVERIFY(usage->windowIcon().availableSizes().isEmpty() ||
            usage->windowIcon().cacheKey() == QApplication::windowIcon().cacheKey());
}

namespace {

QStringList g_qtWarnings; // what Qt's SVG engine said while a test listened

// Keeps only messages whose category starts with qt.svg, of any message type. All other messages
// are dropped here and are not passed on to the handler that was installed before.
void keep_svg_warnings(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    if (context.category && QByteArray(context.category).startsWith("qt.svg"))
        g_qtWarnings << text;
}

} // namespace

void TestHelp::missingIconsNamedOnce_data()
{
    // "*" removes the whole folder rather than single files.
    QTest::addColumn<QStringList>("removed"); // icons taken away; "*" for the whole folder
    QTest::addColumn<QString>("named");       // the log's one line names these

    QTest::newRow("no resouses folder") << QStringList{QStringLiteral("*")}
                                        << QStringLiteral("app.svg、0.svg、1.svg、2.svg、3.svg");
    QTest::newRow("an empty resouses folder")
        << QStringList{QStringLiteral("app.svg"), QStringLiteral("0.svg"), QStringLiteral("1.svg"),
                       QStringLiteral("2.svg"), QStringLiteral("3.svg")}
        << QStringLiteral("app.svg、0.svg、1.svg、2.svg、3.svg");
    // The expected names come in a fixed order, app.svg before 1.svg, even though the removal list
    // names 1.svg first.
    QTest::newRow("two of them") << QStringList{QStringLiteral("1.svg"), QStringLiteral("app.svg")}
                                 << QStringLiteral("app.svg、1.svg");
    // With nothing removed, the log must stay empty.
    QTest::newRow("all there") << QStringList() << QString();
}

void TestHelp::missingIconsNamedOnce()
{
    QFETCH(QStringList, removed);
    QFETCH(QString, named);
    for (const QString &icon : removed) {
        if (icon == QLatin1String("*"))
            QVERIFY(QDir(QStringLiteral("resouses")).removeRecursively());
        else
            QVERIFY(QFile::remove(QStringLiteral("resouses/") + icon));
    }
    // Cleared before the handler goes in, so messages from an earlier row cannot count against
    // this one.
    g_qtWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keep_svg_warnings);
    // The guard puts the previous handler back even when a failed check returns from the test
    // early.
    const auto restore = qScopeGuard([&] { qInstallMessageHandler(previous); });
    MainWindow w;
    w.show();
    w.how_to_use->trigger();
    w.about_app->trigger();
    // Processes events for 50 ms so each window is painted once and loads its icon before the
    // warnings are checked.
    QTest::qWait(50); // every window painted once, its icon asked for
    // Any qt.svg message at all fails the row, whether or not icons were removed.
    QCOMPARE(g_qtWarnings, QStringList());
    const QString log = w.textBrowser->toPlainText();
    if (named.isEmpty()) {
        QCOMPARE(log, QString());
    } else {
        // The one expected log line holds the absolute path of the resouses folder in the current
        // directory, followed by the names from the row, joined by 、.
        QCOMPARE(log, QStringLiteral("找不到窗口图标：%1 中没有 %2，窗口将不显示这些图标；请把程序自带的 resouses "
                                     "文件夹放到这里")
                          .arg(QDir::current().filePath(QStringLiteral("resouses")), named));
    }
}

QUORBEL_GUI_TEST_MAIN(TestHelp)
#include "tst_help.moc"
