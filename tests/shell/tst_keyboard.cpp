// The main window by keyboard alone, as a user without a mouse meets it: Tab
// and Shift+Tab reach every control in the order of the screen and leave
// every one of them again, the keys of the main actions, the row menu, the
// menu bar, Escape in the other windows, the layout scrolling to the focused
// control when the window is small; and what a screen reader is told at the
// end of a fetch and of a run, against the platform simulator.

#include "apply/applyproduct.h"
#include "catalogue/answers.h"
#include "catalogue/getproduct.h"
#include "catalogue/window/offercells.h"
#include "testsupport.h"
#include "window/mainwindow.h"

#include <QAccessible>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

// Offers of the simulator's catalogue: the first title too long for its column.
OfferList offers(int count)
{
    QStringList records;
    for (int i = 0; i < count; ++i) {
        const QString title = i == 0 ? QStringLiteral("超长标题的试用商品：一整套护肤礼盒含洁面乳爽肤水精华液面霜眼霜")
                                     : QStringLiteral("试用商品%1").arg(i);
        records << QStringLiteral("{\"id\":%1,\"title\":\"%2\",\"price\":%3,\"totalNum\":1,\"requestNum\":1,"
                                  "\"startTime\":0,\"endTime\":0,\"pic\":\"//127.0.0.1:1/pic/%1.png\"}")
                       .arg(QString::number(100 + i), title, QString::number(10 + i));
    }
    return offer_rows(QLatin1Char('[') + records.join(QLatin1Char(',')) + QLatin1Char(']'));
}

// What a keyboard user can reach with Tab: every control of the window that
// takes focus from the keyboard, whatever controls the window holds. Of the
// buttons of an exclusive group (the sort choices) Tab stops at one, the
// checked one, and the arrow keys go through the others, as on every desktop.
struct Stops
{
    QSet<QWidget *> tab;
    QList<QList<QWidget *>> groups; // each group's buttons, the one Tab reaches among them
};

Stops tab_stops(QWidget *window)
{
    Stops stops;
    QSet<QButtonGroup *> groups;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(window) || !w->isEnabled() || w->focusProxy() ||
            w->window() != window)
            continue;
        auto *button = qobject_cast<QAbstractButton *>(w);
        if (button && button->group() && button->group()->exclusive()) {
            groups << button->group();
            continue;
        }
        stops.tab << w;
    }
    for (QButtonGroup *group : groups) {
        QList<QWidget *> members;
        for (QAbstractButton *b : group->buttons())
            members << b;
        stops.groups << members;
    }
    return stops;
}

// The controls focus goes through, pressing `key` from the current one until
// focus is back where it started (at most `limit` presses).
QList<QWidget *> focus_cycle(Qt::Key key, int limit)
{
    QWidget *start = QApplication::focusWidget();
    QList<QWidget *> seen{start};
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(QApplication::focusWidget(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget *now = QApplication::focusWidget();
        if (now == start)
            return seen;
        seen << now;
    }
    return seen; // never back: a trap somewhere
}

QString names(const QList<QWidget *> &widgets)
{
    QStringList out;
    for (const QWidget *w : widgets)
        out << (w ? w->objectName() : QStringLiteral("(none)"));
    return out.join(QLatin1Char(' '));
}

// The usage or about window last opened.
QWidget *top_window(const QString &title)
{
    QWidget *found = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == title)
            found = w;
    }
    return found;
}

// What a screen reader reads from the status bar (told of each change by Qt;
// tst_atspi.py hears it over the accessibility bus).
QString status_heard(MainWindow &w)
{
    return QAccessible::queryAccessibleInterface(w.Ui_MainWindow::statusBar)->text(QAccessible::Name);
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        scratch.reset(new ScratchDir);
        the_simulator().reset();
        write_cookie_file(the_simulator().new_session());
        w.reset(new MainWindow);
        w->show();
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->treeWidget->setFocus();
    }
    void cleanup()
    {
        w.reset();
        scratch.reset();
    }

    void tabReachesEveryControl_data();
    void tabReachesEveryControl();
    void focusedControlScrolledIntoView();
    void keysOfTheMainActions_data();
    void keysOfTheMainActions();
    void rowMenuFromTheKeyboard();
    void menuBarFromTheKeyboard();
    void escapeClosesTheOtherWindows();
    void windowsOpenInsideTheScreen();
    void cutOffCellShowsWholeText();
    void outcomesReachTheScreenReader();

private:
    std::unique_ptr<ScratchDir> scratch;
    std::unique_ptr<MainWindow> w;
};

void TestKeyboard::tabReachesEveryControl_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("empty table") << 0;
    // A table with rows once kept Tab to itself, and for good.
    QTest::newRow("table with offers") << 20;
}

void TestKeyboard::tabReachesEveryControl()
{
    QFETCH(int, rows);
    w->filtrate_apply_list(offers(rows));
    w->textEdit->setPlainText(QStringLiteral("面膜"));
    w->textEdit_2->setPlainText(QStringLiteral("口红"));
    w->treeWidget->setFocus();
    const Stops stops = tab_stops(w.get());
    const int expected = stops.tab.size() + stops.groups.size();

    const QList<QWidget *> forward = focus_cycle(Qt::Key_Tab, 3 * expected);
    QVERIFY2(QApplication::focusWidget() == w->treeWidget, qPrintable(names(forward))); // came back: no trap
    QSet<QWidget *> reached(forward.begin(), forward.end());
    QCOMPARE(forward.size(), expected); // each once in a round
    for (const QList<QWidget *> &group : stops.groups) {
        // One of the group, and from it the arrow keys reach the others.
        QList<QWidget *> in;
        for (QWidget *b : group) {
            if (reached.contains(b))
                in << b;
        }
        QCOMPARE(in.size(), 1);
        reached.remove(in.first());
        in.first()->setFocus();
        QSet<QWidget *> byArrows{in.first()};
        for (int i = 0; i < 2 * group.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            byArrows << QApplication::focusWidget();
        }
        QCOMPARE(byArrows, QSet<QWidget *>(group.begin(), group.end()));
    }
    QVERIFY2(reached == stops.tab, qPrintable(names(forward)));
    w->treeWidget->setFocus();
    // In the order of the screen: tree, each keyword box under its switch, the
    // buttons top to bottom, the sort choices, the table, the log.
    QList<QWidget *> known{w->treeWidget, w->checkBox,     w->textEdit,     w->checkBox_2,  w->textEdit_2,
                           w->pushButton, w->pushButton_2, w->pushButton_3, w->pushButton_4};
    for (QAbstractButton *sort : w->buttonGroup->buttons())
        known << sort;
    known << w->tableWidget << w->textBrowser;
    QList<QWidget *> order;
    for (QWidget *stop : forward) {
        if (known.contains(stop))
            order << stop;
    }
    known.erase(std::remove_if(known.begin(), known.end(), [&](QWidget *k) { return !forward.contains(k); }),
                known.end());
    QVERIFY2(order == known, qPrintable(names(forward)));

    // Shift+Tab goes the same way back (into a group at its checked button,
    // which the arrow keys above have moved).
    const auto one_per_group = [&](QList<QWidget *> cycle) {
        for (QWidget *&stop : cycle) {
            for (const QList<QWidget *> &group : stops.groups) {
                if (group.contains(stop))
                    stop = group.first();
            }
        }
        return cycle;
    };
    const QList<QWidget *> backward = focus_cycle(Qt::Key_Backtab, 3 * expected);
    QCOMPARE(QApplication::focusWidget(), w->treeWidget);
    QList<QWidget *> reversed{forward.first()};
    for (int i = forward.size() - 1; i > 0; --i)
        reversed << forward.at(i);
    QVERIFY2(one_per_group(backward) == one_per_group(reversed), qPrintable(names(backward)));

    // Tab moved on from the keyword boxes and typed nothing into them.
    QCOMPARE(w->textEdit->toPlainText(), QStringLiteral("面膜"));
    QCOMPARE(w->textEdit_2->toPlainText(), QStringLiteral("口红"));
}

void TestKeyboard::focusedControlScrolledIntoView()
{
    // A window smaller than the layout, as at a display scale of 2.
    w->resize(480, 300);
    auto *scroll = qobject_cast<QScrollArea *>(w->centralWidget());
    QVERIFY(scroll);
    QCOMPARE(scroll->widget(), w->centralwidget);
    QTRY_VERIFY(scroll->horizontalScrollBar()->isVisible() && scroll->verticalScrollBar()->isVisible());
    const QRect before = w->pushButton_4->geometry();
    for (QWidget *target : QList<QWidget *>{w->pushButton_4, w->radioButton, w->textBrowser, w->treeWidget}) {
        for (int i = 0; i < 30 && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), target);
        const QRect shown(target->mapTo(scroll->viewport(), QPoint()), target->size());
        QVERIFY2(scroll->viewport()->rect().intersects(shown), qPrintable(target->objectName()));
    }
    // Scrolling moved the whole layout, nothing in it.
    QCOMPARE(w->pushButton_4->geometry(), before);
}

void TestKeyboard::keysOfTheMainActions_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("登陆账号") << "pushButton" << QKeySequence(QStringLiteral("Ctrl+L"), QKeySequence::PortableText);
    QTest::newRow("检测状态") << "pushButton_2"
                              << QKeySequence(QStringLiteral("Ctrl+Shift+L"), QKeySequence::PortableText);
    QTest::newRow("获取列表") << "pushButton_3" << QKeySequence(QStringLiteral("F5"), QKeySequence::PortableText);
    QTest::newRow("开始申请") << "pushButton_4"
                              << QKeySequence(QStringLiteral("Ctrl+Return"), QKeySequence::PortableText);
}

void TestKeyboard::keysOfTheMainActions()
{
    QFETCH(QString, button);
    QFETCH(QKeySequence, keys);
    auto *target = w->findChild<QPushButton *>(button);
    QVERIFY(target);
    QVERIFY2(target->toolTip().contains(keys.toString(QKeySequence::NativeText)), qPrintable(target->toolTip()));
    // What the button starts is tested with the button; here only that the key
    // presses it, wherever focus is, a keyword box included.
    disconnect(target, &QPushButton::clicked, w.get(), nullptr);
    QSignalSpy pressed(target, &QPushButton::clicked);
    for (QWidget *focus : {static_cast<QWidget *>(w->treeWidget), static_cast<QWidget *>(w->textEdit)}) {
        focus->setFocus();
        QTest::keySequence(w.get(), keys);
        QTRY_COMPARE(pressed.count(), focus == w->treeWidget ? 1 : 2);
    }
    QCOMPARE(w->textEdit->toPlainText(), QString()); // no line typed by Ctrl+Return
}

void TestKeyboard::rowMenuFromTheKeyboard()
{
    w->filtrate_apply_list(offers(30));
    QTableWidget *table = w->tableWidget;
    table->setFocus();
    for (int i = 0; i < 25; ++i) // past the rows in view
        QTest::keyClick(table, Qt::Key_Down);
    const int row = table->currentRow();
    QVERIFY(row > 10);
    const QString title = offercells::title(table, row);

    QRect menuAt;
    QStringList entries;
    QTimer chooser;
    connect(&chooser, &QTimer::timeout, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        chooser.stop();
        menuAt = menu->geometry();
        for (const QAction *a : menu->actions())
            entries << a->text();
        for (int i = 0; i < 3; ++i) // to the third entry, "删除此信息"
            QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    chooser.start(20);
    QTest::keyClick(table, Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(!chooser.isActive());
    QCOMPARE(entries,
             (QStringList{QStringLiteral("申请此项"), QStringLiteral("在网页中查看"), QStringLiteral("删除此信息")}));
    // It opened at the current row, scrolled into view.
    const QRect rowRect(table->viewport()->mapToGlobal(table->visualRect(table->model()->index(row, 0)).topLeft()),
                        table->visualRect(table->model()->index(row, 0)).size());
    QVERIFY(table->viewport()->rect().intersects(table->visualRect(table->model()->index(row, 0))));
    // (below the row's middle, or above it where the screen ends)
    QVERIFY2(menuAt.top() <= rowRect.bottom() + 1 && menuAt.bottom() >= rowRect.top() - 1,
             qPrintable(QStringLiteral("menu from %1 to %2, row from %3 to %4")
                            .arg(menuAt.top())
                            .arg(menuAt.bottom())
                            .arg(rowRect.top())
                            .arg(rowRect.bottom())));
    // The chosen entry acted on that row.
    QCOMPARE(table->rowCount(), 29);
    for (int r = 0; r < table->rowCount(); ++r)
        QVERIFY(offercells::title(table, r) != title);
}

void TestKeyboard::menuBarFromTheKeyboard()
{
    QWidget *before = QApplication::focusWidget();
    // Alt alone puts the menu bar under the keyboard, its menu highlighted.
    QTest::keyPress(before, Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(before, Qt::Key_Alt, Qt::NoModifier);
    QTRY_VERIFY(w->menubar->hasFocus());
    QCOMPARE(w->menubar->activeAction(), w->menu->menuAction());

    // Down opens it, and Down goes through every entry.
    QSet<QString> reached;
    QSet<QString> all;
    for (const QAction *a : w->menu->actions()) {
        if (!a->isSeparator() && a->isVisible() && a->isEnabled())
            all << a->text();
    }
    QTest::keyClick(w->menubar, Qt::Key_Down);
    QTRY_VERIFY(w->menu->isVisible());
    for (int i = 0; i < 2 * w->menu->actions().size(); ++i) {
        if (w->menu->activeAction())
            reached << w->menu->activeAction()->text();
        QTest::keyClick(w->menu, Qt::Key_Down);
    }
    QCOMPARE(reached, all);
    QTest::keyClick(w->menu, Qt::Key_Escape);
    QTRY_VERIFY(!w->menu->isVisible());
    QTest::keyClick(w->menubar, Qt::Key_Escape);
    QTRY_COMPARE(QApplication::focusWidget(), before); // back where the user was
}

void TestKeyboard::escapeClosesTheOtherWindows()
{
    for (const QString &title : {QStringLiteral("使用说明"), QStringLiteral("关于软件")}) {
        if (title == QStringLiteral("使用说明"))
            w->us_it();
        else
            w->about_it();
        QWidget *window = top_window(title);
        QVERIFY2(window, qPrintable(title));
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Escape);
        QTRY_VERIFY2(!window->isVisible(), qPrintable(title));
    }
    // The browser import waits for its answer as a dialog does.
    bool pressed = false;
    bool stayed = false;
    QTimer::singleShot(200, this, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
        pressed = true;
    });
    QTimer::singleShot(3000, this, [&] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            stayed = true;
            dialog->close(); // the test goes on, and fails below
        }
    });
    w->import_login();
    QVERIFY(pressed);
    QVERIFY(!stayed);
}

void TestKeyboard::windowsOpenInsideTheScreen()
{
    // The offscreen screen (800 × 600) is smaller than the layout, as 1280 ×
    // 800 is at a scale of 1.5.
    MainWindow fresh;
    const QRect area = fresh.screen()->availableGeometry();
    QVERIFY(area.width() < 1126 || area.height() < 600);
    startup::fit_on_screen(&fresh);
    QVERIFY(area.contains(QRect(area.topLeft(), fresh.size())));
    QCOMPARE(fresh.centralwidget->minimumSize(), QSize(1117, 553)); // the layout as it was, to scroll through

    w->us_it();
    w->about_it();
    QList<QWidget *> windows{top_window(QStringLiteral("使用说明")), top_window(QStringLiteral("关于软件"))};
    QRect import;
    QTimer::singleShot(200, this, [&] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            import = dialog->frameGeometry();
            dialog->close();
        }
    });
    w->import_login();
    QVERIFY(!import.isNull());
    QVERIFY2(area.contains(import),
             qPrintable(QStringLiteral("import dialog at %1,%2").arg(import.x()).arg(import.y())));
    for (QWidget *window : windows) {
        QVERIFY(window);
        QVERIFY2(area.contains(window->frameGeometry()), qPrintable(window->windowTitle()));
    }
}

void TestKeyboard::cutOffCellShowsWholeText()
{
    w->filtrate_apply_list(offers(3));
    QTableWidget *table = w->tableWidget;
    const auto tip_at = [&](int row, int column) {
        QToolTip::hideText();
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("(an earlier tooltip stayed)");
        const QRect cell = table->visualRect(table->model()->index(row, column));
        QHelpEvent help(QEvent::ToolTip, cell.center(), table->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(table->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const QString title = offercells::title(table, 0);
    QVERIFY(table->fontMetrics().horizontalAdvance(title) > table->columnWidth(offer::Title));
    QCOMPARE(tip_at(0, offer::Title), title);
    QCOMPARE(tip_at(1, offer::Title), QString()); // "试用商品1" fits
    QCOMPARE(tip_at(1, offer::Price), QString());
    // A screen reader hears the whole title too.
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(table);
    QVERIFY(view && view->tableInterface());
    QCOMPARE(view->tableInterface()->columnCount(), offercells::kShownColumns);
    QCOMPARE(view->tableInterface()->cellAt(0, offer::Title)->text(QAccessible::Name), title);
}

void TestKeyboard::outcomesReachTheScreenReader()
{
    Simulator &sim = the_simulator();

    // Tick a group with the keyboard and fetch with F5.
    QTreeWidget *tree = w->treeWidget;
    tree->setFocus();
    tree->setCurrentItem(tree->topLevelItem(2));
    QTest::keyClick(tree, Qt::Key_Space);
    QTest::keyClick(tree, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(!w->filtrated_items.isEmpty(), 20000);
    const QString fetched = QStringLiteral("获取信息完毕！列表中有 %1 个商品").arg(w->filtrated_items.size());
    QTRY_COMPARE(w->Ui_MainWindow::statusBar->currentMessage(), fetched);
    QCOMPARE(status_heard(*w), fetched);

    // Apply with Ctrl+Return: the run's end is heard.
    QTest::keyClick(tree, Qt::Key_Return, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(w->Ui_MainWindow::statusBar->currentMessage().startsWith(QStringLiteral("申请结束")),
                             30000);
    QVERIFY2(w->Ui_MainWindow::statusBar->currentMessage().startsWith(QStringLiteral("申请结束：成功 15 个")),
             qPrintable(w->Ui_MainWindow::statusBar->currentMessage()));

    // An expired login in a run is said there too. The run above used the
    // day's 15, so the journal that counts them goes first.
    sim.expire_sessions();
    QTRY_VERIFY(!w->apply_thread);
    for (const char *file : {"history.sqlite", "history.sqlite-wal", "history.sqlite-shm"})
        QFile::remove(QLatin1String(file));
    QTest::keyClick(tree, Qt::Key_Return, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(w->Ui_MainWindow::statusBar->currentMessage().contains(QStringLiteral("请重新登陆")),
                             30000);
    QVERIFY(status_heard(*w).contains(QStringLiteral("身份信息已失效")));

    // A fetch that fails says why, there as in the log.
    sim.fault(QStringLiteral("/api3/call"), QStringLiteral("status500"));
    QTRY_VERIFY(!w->get_thread);
    QTest::keyClick(tree, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(
        w->Ui_MainWindow::statusBar->currentMessage().startsWith(QStringLiteral("获取商品列表失败")), 20000);
}

QUORBEL_SIMULATOR_TEST_MAIN(TestKeyboard, false)
#include "tst_keyboard.moc"
