// The main window as the program builds it: its state after start-up, the log
// pane, and the settings file as the widgets read and write it.

#include "settingsfile.h"
#include "testsupport.h"
#include "window/mainwindow.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <memory>

namespace {

// Turns each line break in a literal into the line end the settings file uses on this platform, so
// expected bytes can be written once and compared with what was saved.
QByteArray lines(const char *text) { return QByteArray(text).replace("\n", settingsfile::native_line_end()); }

// The settings for a ticked keep list of 眼霜 and 连衣裙, an empty unticked exclude list and sort
// button -3. Keywords are joined by commas, the switches hold 2 for a ticked box and 0 for an
// unticked one, and every section ends with a blank line. Tests use these bytes both as input to
// load and as the exact output a save must produce.
const QByteArray kSample = lines("[保留]\n关键词 = 眼霜,连衣裙\n开关 = 2\n\n"
                                 "[排除]\n关键词 = \n开关 = 0\n\n"
                                 "[排序]\n方式 = -3\n\n");

} // namespace

// Each test slot builds its own MainWindow, so the window reads whatever config.ini the slot
// prepared before constructing it.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // A fresh scratch directory for each test, so each slot starts without a config.ini unless it
    // writes one.
    void init() { scratch.reset(new ScratchDir); }
    void cleanup() { scratch.reset(); }

    void stateAfterStart();
    void tableRefusesEditing();
    void printfParagraphs_data();
    void printfParagraphs();
    void printfShowsMarkupAsText();
    void qtTextsInChinese();

    void startDoesNotRewriteSettings();
    void loadsSettings();
    void savesOnEveryChange();
    void typingSavedOncePaused();
    void emptyEditUnticksItsBox();
    void keywordRoundTrip_data();
    void keywordRoundTrip();
    void sortClickSavesNewId();
    void badSettingsFile_data();
    void badSettingsFile();
    void failedSaveReportedOnce();
    void readOnlyFileKept();
    void fileModeKept();

private:
    std::unique_ptr<ScratchDir> scratch;
};

void TestMainWindow::stateAfterStart()
{
    MainWindow w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Quorbel Beta 1.1"));
    QVERIFY(!w.windowIcon().isNull());
    // Counts every check box in the tree. The 9 groups plus their 101 leaves give 110, and all of
    // them must start unticked.
    int boxes = 0;
    for (int g = 0; g < w.treeWidget->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = w.treeWidget->topLevelItem(g);
        QCOMPARE(group->checkState(0), Qt::Unchecked);
        ++boxes;
        for (int j = 0; j < group->childCount(); ++j, ++boxes)
            QCOMPARE(group->child(j)->checkState(0), Qt::Unchecked);
    }
    QCOMPARE(boxes, 110);

    QCOMPARE(w.tableWidget->rowCount(), 0);
    // The layout's columns for the picture address and the id are gone (each
    // row keeps both on its title cell); the others are as the layout has them.
    const QStringList headers = QStringLiteral("商品名称|价格|份数|申请人数|中奖率‰|开始时间|结束时间").split(u'|');
    // Section widths in pixels, one per shown column.
    const int widths[] = {250, 50, 50, 80, 80, 130, 130};
    QCOMPARE(w.tableWidget->columnCount(), headers.size());
    for (int c = 0; c < headers.size(); ++c) {
        QVERIFY(!w.tableWidget->isColumnHidden(c));
        QCOMPARE(w.tableWidget->horizontalHeaderItem(c)->text(), headers.at(c));
        QCOMPARE(w.tableWidget->horizontalHeader()->sectionSize(c), widths[c]);
    }
    QCOMPARE(w.tableWidget->horizontalHeaderItem(0)->sizeHint(), QSize(15, 25));
    QCOMPARE(w.tableWidget->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(w.tableWidget->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(w.tableWidget->editTriggers(), QAbstractItemView::NoEditTriggers);
    // checkedId() returns -1 when no sort button is checked.
    QCOMPARE(w.buttonGroup->checkedId(), -1);
    QVERIFY(w.filtrated_items.isEmpty());
    QVERIFY(w.textBrowser->toPlainText().isEmpty());
    QVERIFY(!scratch->exists(QStringLiteral("config.ini"))); // a first start writes nothing
}

void TestMainWindow::tableRefusesEditing()
{
    MainWindow w;
    // Shown and exposed so visualRect gives real positions and the simulated clicks reach the
    // viewport.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.tableWidget->setRowCount(2);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 7; ++c)
            w.tableWidget->setItem(r, c, new QTableWidgetItem(QStringLiteral("x")));
    }
    QWidget *viewport = w.tableWidget->viewport();
    const QPoint cell = w.tableWidget->visualRect(w.tableWidget->model()->index(1, 3)).center();
    // A click on row 1, column 3 selects that row; with 7 columns the selection then holds 7
    // indexes.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, cell);
    QCOMPARE(w.tableWidget->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(w.tableWidget->selectionModel()->selectedIndexes().size(), w.tableWidget->columnCount()); // the whole row
    // A double click followed by typing would edit the cell in a table that allowed editing; its
    // text must still be x.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, cell);
    QTest::keyClicks(w.tableWidget, QStringLiteral("typed"));
    QCOMPARE(w.tableWidget->item(1, 3)->text(), QStringLiteral("x"));
}

// Each row lists the texts passed to printf one by one and the plain text the log must then show.
// Each call starts a new paragraph, and line breaks inside a text add paragraphs of their own.
void TestMainWindow::printfParagraphs_data()
{
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("shown");
    QTest::newRow("two calls, two paragraphs")
        << QStringList{QStringLiteral("请登录账号"), QStringLiteral("开始执行任务\n")}
        << QStringLiteral("请登录账号\n开始执行任务\n");
    QTest::newRow("line breaks around") << QStringList{QStringLiteral("a"), QStringLiteral("\n获取信息完毕！\n")}
                                        << QStringLiteral("a\n\n获取信息完毕！\n");
    // An empty first call still leaves an empty paragraph, so b lands after a line break.
    QTest::newRow("empty text is a paragraph") << QStringList{QString(), QStringLiteral("b")} << QStringLiteral("\nb");
    QTest::newRow("text kept as is") << QStringList{QStringLiteral("    完成\n")} << QStringLiteral("    完成\n");
}

void TestMainWindow::printfParagraphs()
{
    QFETCH(QStringList, calls);
    QFETCH(QString, shown);
    MainWindow w;
    for (const QString &text : calls)
        w.printf(text);
    QCOMPARE(w.textBrowser->toPlainText(), shown);
    // The paragraph count equals the line breaks plus one. The second row's shown text has 3
    // breaks, so it has 4 blocks, two of them empty.
    QCOMPARE(w.textBrowser->document()->blockCount(), shown.count(u'\n') + 1);
}

void TestMainWindow::printfShowsMarkupAsText()
{
    MainWindow w;
    // Tags and an entity must reach the log unchanged, not rendered as bold text, an image or an
    // ampersand.
    const QString title = QStringLiteral("\n开始申请试用商品： <b>新款</b> &amp; <img src=\"x.png\">");
    w.printf(title);
    QCOMPARE(w.textBrowser->toPlainText(), title);
}

void TestMainWindow::qtTextsInChinese()
{
    MainWindow w;
    // The keyword boxes' own right-click menu, as Qt makes it.
    const std::unique_ptr<QMenu> menu(w.textEdit->createStandardContextMenu());
    QStringList texts;
    for (const QAction *a : menu->actions()) {
        if (!a->isSeparator())
            texts << a->text();
    }
    // At least six entries, so the English check below cannot pass on an empty menu.
    QVERIFY(texts.size() >= 6);
    QString all = texts.join(u'|');
    // Ampersands mark shortcut letters in action texts; removing them lets a text such as &Undo
    // match the English word.
    all.remove(u'&');
    for (const char *english : {"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All"})
        QVERIFY2(!all.contains(QLatin1String(english)), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("复制")), qPrintable(all));
    // A standard button of a message box.
    QMessageBox box(QMessageBox::Warning, QStringLiteral("选择分类"), QStringLiteral("x"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    // The message box's standard buttons also carry Chinese texts.
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    // Without the translation file, or with a damaged one, the program still
    // starts: nothing is loaded and nothing else changes.
    QVERIFY(startup::load_qt_translations(QLibraryInfo::location(QLibraryInfo::TranslationsPath)));
    QVERIFY(!startup::load_qt_translations(scratch->path()));
    scratch->write(QStringLiteral("qtbase_zh_CN.qm"), "not a translation");
    QVERIFY(!startup::load_qt_translations(scratch->path()));
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
}

void TestMainWindow::startDoesNotRewriteSettings()
{
    scratch->write(QStringLiteral("config.ini"), kSample);
    const QDateTime before = QFileInfo(scratch->file(QStringLiteral("config.ini"))).lastModified();
    // A short wait, so that any write during start-up would leave a modification time later than
    // the one recorded.
    QTest::qWait(20);
    {
        MainWindow w;
        // Events are processed before the window goes out of scope, so saves queued during
        // start-up and any save on destruction both happen before the checks.
        QCoreApplication::processEvents();
    }
    QCOMPARE(scratch->read(QStringLiteral("config.ini")), kSample);
    QCOMPARE(QFileInfo(scratch->file(QStringLiteral("config.ini"))).lastModified(), before);
}

void TestMainWindow::loadsSettings()
{
    scratch->write(QStringLiteral("config.ini"), kSample);
    MainWindow w;
    // Commas in the stored keywords become line breaks in the edit.
    QCOMPARE(w.textEdit->toPlainText(), QStringLiteral("眼霜\n连衣裙"));
    QVERIFY(w.checkBox->isChecked());
    QCOMPARE(w.textEdit_2->toPlainText(), QString());
    QVERIFY(!w.checkBox_2->isChecked());
    // The stored 方式 of -3 checks radioButton_2, the button QButtonGroup gave id -3.
    QCOMPARE(w.buttonGroup->checkedId(), -3);
    QVERIFY(w.radioButton_2->isChecked());
    QVERIFY(w.textBrowser->toPlainText().isEmpty()); // a good file brings no message
}

void TestMainWindow::savesOnEveryChange()
{
    MainWindow w;
    w.textEdit->setPlainText(QStringLiteral("眼霜\n连衣裙"));
    w.checkBox->setChecked(true);
    w.radioButton_2->click();
    // The file is read straight after the changes, with no waiting. The bytes equal kSample
    // exactly, so a save writes all three sections, including the untouched exclude list.
    QCOMPARE(scratch->read(QStringLiteral("config.ini")), kSample);

    // A percent sign is written as is.
    w.textEdit_2->setPlainText(QStringLiteral("50%"));
    w.checkBox_2->setChecked(true);
    QCOMPARE(
        scratch->read(QStringLiteral("config.ini")),
        lines("[保留]\n关键词 = 眼霜,连衣裙\n开关 = 2\n\n[排除]\n关键词 = 50%\n开关 = 2\n\n[排序]\n方式 = -3\n\n"));
}

void TestMainWindow::typingSavedOncePaused()
{
    // Typing does not rewrite the file at every keystroke, on the window's own thread.
    {
        MainWindow w;
        QTest::keyClicks(w.textEdit, QStringLiteral("mask"));
        QTest::keyClick(w.textEdit, Qt::Key_Return);
        QTest::keyClicks(w.textEdit, QStringLiteral("serum"));
        // After ten keystrokes the file still does not exist, because typed text is held back.
        QVERIFY(!scratch->exists(QStringLiteral("config.ini")));
        // Once typing pauses, all of it is saved.
        QTRY_VERIFY_WITH_TIMEOUT(scratch->read(QStringLiteral("config.ini")).contains("关键词 = mask,serum"),
                                 MainWindow::kKeywordSaveDelayMs * 4);
        // The Return typed between the words is stored as a comma. Typing in the exclude box
        // starts a new wait, so its text is not written yet.
        QTest::keyClicks(w.textEdit_2, QStringLiteral("sample"));
        QVERIFY(!scratch->read(QStringLiteral("config.ini")).contains("sample"));
        // A box clicked meanwhile saves everything at once.
        w.checkBox_2->click();
        // The click writes the pending exclude text too, with its box now ticked.
        QVERIFY(scratch->read(QStringLiteral("config.ini")).contains(lines("[排除]\n关键词 = sample\n开关 = 2\n")));
        // One more keystroke leaves a pending save that has not run yet when the window is
        // destroyed.
        QTest::keyClick(w.textEdit_2, Qt::Key_Backspace);
    }
    // The window going saves what was typed last.
    QVERIFY(scratch->read(QStringLiteral("config.ini")).contains(lines("[排除]\n关键词 = sampl\n开关 = 2\n")));
}

void TestMainWindow::emptyEditUnticksItsBox()
{
    MainWindow w;
    // Ticking the box of an empty list unticks it again at once.
    w.checkBox->click();
    QVERIFY(!w.checkBox->isChecked());
    // The empty keep list and its unticked switch are saved as well.
    QVERIFY(scratch->read(QStringLiteral("config.ini")).contains(lines("[保留]\n关键词 = \n开关 = 0\n")));

    // Deleting the last character of a ticked list unticks it; the nested save
    // and the outer one both write 0.
    w.textEdit_2->setPlainText(QStringLiteral("x"));
    w.checkBox_2->setChecked(true);
    QVERIFY(scratch->read(QStringLiteral("config.ini")).contains(lines("[排除]\n关键词 = x\n开关 = 2\n")));
    w.textEdit_2->selectAll();
    // Select all followed by Delete empties the list in one keystroke, which unticks checkBox_2.
    QTest::keyClick(w.textEdit_2, Qt::Key_Delete);
    QVERIFY(!w.checkBox_2->isChecked());
    QVERIFY(scratch->read(QStringLiteral("config.ini")).contains(lines("[排除]\n关键词 = \n开关 = 0\n")));
}

// Columns: the text set in the keep edit, the value stored after 关键词 = , and what a new window
// shows after loading it. Line breaks become commas and commas split on reload, so a,b comes back
// as two lines. Empty keywords survive, so a trailing line break is stored as a trailing comma.
// Blanks around the whole value are written but dropped on reading.
void TestMainWindow::keywordRoundTrip_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("afterRestart");
    QTest::newRow("two lines") << QStringLiteral("眼霜\n面膜") << QStringLiteral("眼霜,面膜")
                               << QStringLiteral("眼霜\n面膜");
    QTest::newRow("comma splits") << QStringLiteral("a,b") << QStringLiteral("a,b") << QStringLiteral("a\nb");
    QTest::newRow("trailing line break") << QStringLiteral("a\n") << QStringLiteral("a,") << QStringLiteral("a\n");
    QTest::newRow("empty line between") << QStringLiteral("a\n\nb") << QStringLiteral("a,,b")
                                        << QStringLiteral("a\n\nb");
    QTest::newRow("percent signs") << QStringLiteral("100%\n%(x)s\n%%") << QStringLiteral("100%,%(x)s,%%")
                                   << QStringLiteral("100%\n%(x)s\n%%");
    QTest::newRow("outer blanks lost") << QStringLiteral("  a b  ") << QStringLiteral("  a b  ")
                                       << QStringLiteral("a b");
    QTest::newRow("comment marks inside")
        << QStringLiteral("a;b\n#c") << QStringLiteral("a;b,#c") << QStringLiteral("a;b\n#c");
    QTest::newRow("markup stays text") << QStringLiteral("<b>新</b>") << QStringLiteral("<b>新</b>")
                                       << QStringLiteral("<b>新</b>");
}

void TestMainWindow::keywordRoundTrip()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, afterRestart);
    {
        MainWindow w;
        w.textEdit->setPlainText(typed);
        // The box is ticked so the list is stored as in use. The window is destroyed at the end of
        // the block, which saves whatever is pending before the file is read.
        w.checkBox->setChecked(true);
    }
    // The line end after the value makes the match cover the whole value, not a prefix of it.
    QVERIFY(
        scratch->read(QStringLiteral("config.ini"))
            .contains(QByteArray((QStringLiteral("关键词 = ") + stored).toUtf8() + settingsfile::native_line_end())));
    MainWindow again;
    QCOMPARE(again.textEdit->toPlainText(), afterRestart);
    QVERIFY(again.checkBox->isChecked());
}

void TestMainWindow::sortClickSavesNewId()
{
    MainWindow w;
    // Whatever sorting does, it finds the new id already saved.
    QByteArray seenBySort;
    // Connected after the window was built, so by Qt's connection order this lambda runs after any
    // slot the window attached to the same signal, and it sees the file as those slots left it.
    connect(w.buttonGroup, qOverload<QAbstractButton *>(&QButtonGroup::buttonClicked), this,
            [&] { seenBySort = scratch->read(QStringLiteral("config.ini")); });
    // -6 is radioButton_5's id.
    w.radioButton_5->click();
    QVERIFY(seenBySort.contains(lines("[排序]\n方式 = -6\n")));
    w.radioButton_5->click(); // the same button again still saves
    QVERIFY(scratch->read(QStringLiteral("config.ini")).contains(lines("方式 = -6\n")));
}

// Each row is a config.ini content and what the window must show after loading it: the keep list
// text, its box, the checked sort id and a fragment of the error line. Problems are reported, but
// the usable parts of a file are still applied, as in the missing-section, not-a-number and
// stray-line rows.
void TestMainWindow::badSettingsFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("keep");
    QTest::addColumn<bool>("keepOn");
    QTest::addColumn<int>("sortId");
    QTest::addColumn<QString>("message"); // a fragment of the one log line; empty: no line

    QTest::newRow("empty file") << QByteArray() << QString() << false << -1 << QStringLiteral("文件是空的");
    QTest::newRow("missing section") << lines("[保留]\n关键词 = a\n开关 = 2\n\n[排序]\n方式 = -4\n")
                                     << QStringLiteral("a") << true << -4 << QStringLiteral("缺少 [排除] 关键词");
    QTest::newRow("switch not a number")
        << lines("[保留]\n关键词 = a\n开关 = on\n[排除]\n关键词 =\n开关 = 0\n[排序]\n方式 = -2\n")
        << QStringLiteral("a") << false << -2 << QStringLiteral("[保留] 开关 的值“on”不是整数");
    QTest::newRow("order not a number")
        << lines("[保留]\n关键词 = a\n开关 = 2\n[排除]\n关键词 =\n开关 = 0\n[排序]\n方式 = x\n") << QStringLiteral("a")
        << true << -1 << QStringLiteral("[排序] 方式 的值“x”不是整数");
    // An order of 7 names no button, so nothing is checked and no message is written; a switch of
    // 1 still ticks the box.
    QTest::newRow("order names no button")
        << lines("[保留]\n关键词 = a\n开关 = 1\n[排除]\n关键词 =\n开关 = 0\n[排序]\n方式 = 7\n") << QStringLiteral("a")
        << true << -1 << QString();
    QTest::newRow("stray line")
        << lines("garbage\n[保留]\n关键词 = a\n开关 = 2\n[排除]\n关键词 =\n开关 = 0\n[排序]\n方式 = -2\n")
        << QStringLiteral("a") << true << -2 << QStringLiteral("第 1 行无法识别");
    // The length is given because the bytes contain a NUL, where the plain constructor would stop
    // reading.
    QTest::newRow("binary") << QByteArray("\x00\x01\x02[\xff\xfe", 7) << QString() << false << -1
                            << QStringLiteral("二进制");
    QTest::newRow("invalid utf-8") << QByteArray("[保留]\n关键词 = \xc3\x28\n") << QString() << false << -1
                                   << QStringLiteral("UTF-8");
    // A UTF-8 byte-order mark before the sample is skipped, and the file loads as it would without
    // one.
    QTest::newRow("byte-order mark is accepted")
        << QByteArray("\xef\xbb\xbf") + kSample << QStringLiteral("眼霜\n连衣裙") << true << -3 << QString();
    // Windows line ends, a colon as separator, comment lines, sections and keys in any order, and
    // an equals sign inside a value, which stays part of that value.
    QTest::newRow("windows line ends, colons, comments")
        << QByteArray("; saved elsewhere\r\n[排序]\r\n方式: -5\r\n[排除]\r\n开关=0\r\n关键词=\r\n[保留]\r\n# "
                      "note\r\n开关 = 2\r\n关键词 = x=y\r\n")
        << QStringLiteral("x=y") << true << -5 << QString();
    // 3 * 1024 * 1024 is 3,145,728 bytes, the size the message quotes with grouping commas; the
    // whole file is refused.
    QTest::newRow("very large") << QByteArray(3 * 1024 * 1024, 'a') << QString() << false << -1
                                << QStringLiteral("文件过大（3,145,728 字节");
    // Junk under 1 MiB: one short line names the first problems and counts the rest.
    QTest::newRow("half a million junk lines") << QByteArray("x\n").repeated(524288) << QString() << false << -1
                                               << QStringLiteral("第 5 行无法识别；另有 524288 处问题未列出");
}

void TestMainWindow::badSettingsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, keep);
    QFETCH(bool, keepOn);
    QFETCH(int, sortId);
    QFETCH(QString, message);
    scratch->write(QStringLiteral("config.ini"), content);
    MainWindow w;
    QCOMPARE(w.textEdit->toPlainText(), keep);
    QCOMPARE(w.checkBox->isChecked(), keepOn);
    QCOMPARE(w.buttonGroup->checkedId(), sortId);
    const QString log = w.textBrowser->toPlainText();
    // An empty message column means the log must stay empty.
    if (message.isEmpty()) {
        QVERIFY2(log.isEmpty(), qPrintable(log));
    } else {
        QVERIFY2(log.contains(message), qPrintable(log));
        QVERIFY(log.startsWith(QStringLiteral("读取 config.ini 有误")));
        // Every report is a single paragraph under 300 characters. It starts with the read-error
        // prefix and contains no words that english_words finds.
        QCOMPARE(w.textBrowser->document()->blockCount(), 1);
        QVERIFY2(log.size() < 300, qPrintable(log));
        QVERIFY2(english_words(log).isEmpty(), qPrintable(log));
    }
    QCOMPARE(scratch->read(QStringLiteral("config.ini")), content); // starting never rewrites it
}

void TestMainWindow::failedSaveReportedOnce()
{
    MainWindow w;
    // A folder in the file's place makes every save fail, for root too.
    QVERIFY(QDir(scratch->path()).mkdir(QStringLiteral("config.ini")));
    QTest::keyClicks(w.textEdit, QStringLiteral("abc"));
    // Waits for the held-back save to run and fail.
    QTRY_VERIFY(!w.textBrowser->toPlainText().isEmpty());
    // Only one paragraph is logged for the failure.
    QCOMPARE(w.textBrowser->document()->blockCount(), 1);
    QVERIFY2(w.textBrowser->toPlainText().startsWith(QStringLiteral("保存 config.ini 失败：它是一个文件夹，不是文件")),
             qPrintable(w.textBrowser->toPlainText()));
    QVERIFY2(english_words(w.textBrowser->toPlainText()).isEmpty(), qPrintable(w.textBrowser->toPlainText()));

    // Once saving works again it goes on; a later failure is reported afresh.
    QVERIFY(QDir(scratch->path()).rmdir(QStringLiteral("config.ini")));
    // Typing again starts a new save, which now succeeds.
    QTest::keyClick(w.textEdit, Qt::Key_D);
    QTRY_VERIFY(scratch->read(QStringLiteral("config.ini")).contains("关键词 = abcd"));
    QFile::remove(scratch->file(QStringLiteral("config.ini")));
    QVERIFY(QDir(scratch->path()).mkdir(QStringLiteral("config.ini")));
    QTest::keyClick(w.textEdit, Qt::Key_E);
    // The new failure adds a second paragraph, because a successful save came in between.
    QTRY_COMPARE(w.textBrowser->document()->blockCount(), 2);
}

void TestMainWindow::readOnlyFileKept()
{
    scratch->write(QStringLiteral("config.ini"), kSample);
    // ReadOnly is asked to make the file read-only; if ok() is false, the test fails with the
    // reason from why().
    const ReadOnly readOnly(scratch->file(QStringLiteral("config.ini")));
    QVERIFY2(readOnly.ok(), qPrintable(QStringLiteral("cannot make config.ini read-only here: ") + readOnly.why()));
    MainWindow w;
    // The cursor moves to the end, so abc is added after the loaded keywords.
    w.textEdit->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.textEdit, QStringLiteral("abc"));
    QTRY_COMPARE(w.textBrowser->document()->blockCount(), 1);
    QTRY_VERIFY(w.textBrowser->toPlainText().contains(QStringLiteral("只读")));
    // The refused save leaves the file exactly as it was written.
    QCOMPARE(scratch->read(QStringLiteral("config.ini")), kSample);
}

void TestMainWindow::fileModeKept()
{
    // The file's own mode decides, for root too: a config.ini made read-only
    // is neither replaced nor given another mode, and the window says so once.
    scratch->write(QStringLiteral("config.ini"), kSample);
    const QString path = scratch->file(QStringLiteral("config.ini"));
    // Read bits only, for owner, group and others.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The guard gives the owner read and write access again when the slot returns, including when
    // a check fails.
    const auto restore =
        qScopeGuard([&] { QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner); });
    MainWindow w;
    QTest::keyClicks(w.textEdit_2, QStringLiteral("ab"));
    // The full message is compared, so it must be the only text in the log.
    QTRY_COMPARE(w.textBrowser->toPlainText(),
                 QStringLiteral("保存 config.ini 失败：文件是只读的。设置没有保存，请检查该文件及所在文件夹能否写入"));
    QCOMPARE(scratch->read(QStringLiteral("config.ini")), kSample);
    // Only the bits in modeBits are compared; any other flags that permissions() reports are left
    // out.
    const QFileDevice::Permissions modeBits(0x7077);
    QCOMPARE(QFileInfo(path).permissions() & modeBits,
             QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);

    // Writable again: the save goes through and the file keeps its mode.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    // One more key starts the held-back save, which the file now allows.
    QTest::keyClick(w.textEdit_2, Qt::Key_C);
    QTRY_VERIFY(scratch->read(QStringLiteral("config.ini")).contains(lines("[排除]\n关键词 = abc\n")));
    QCOMPARE(QFileInfo(path).permissions() & modeBits,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
}

QUORBEL_GUI_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
