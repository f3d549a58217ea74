// The main window's layout: every object where the program and the user expect it.

#include "testsupport.h"
#include "window/mainwindow.h"

#include <QLayout>
#include <QtTest>

// Holds one MainWindow for the whole run. initTestCase builds it once, and every test slot only
// reads from it, so a slot that changed the window would affect the slots after it.
class TestLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The scratch directory is made before the window and released only after the window is
        // deleted, so it exists for the window's whole life.
        scratch.reset(new ScratchDir);
        window = new MainWindow;
    }
    void cleanupTestCase()
    {
        // Deleted before the scratch directory is released, the reverse of the order in
        // initTestCase.
        delete window;
        scratch.reset();
    }

    void widgets_data();
    void widgets();
    void radioButtons_data();
    void radioButtons();
    void categoryTree();
    void tableHeaders();
    void menu();
    void previewLabel();

private:
    std::unique_ptr<ScratchDir> scratch;
    // Owned by the test: created in initTestCase and deleted in cleanupTestCase.
    MainWindow *window = nullptr;
};

// One row per widget, tagged by its object name. Each row gives the exact class, the parent's
// object name, the geometry in parent coordinates and the text widget_text reads, which is empty
// for widgets that show none.
void TestLayout::widgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // Text goes through fromUtf8 because the titles are Chinese; the other columns are ASCII and
    // use fromLatin1.
    const auto row = [](const char *name, const char *cls, const char *parent, QRect geometry, const char *text) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls) << QString::fromLatin1(parent)
                            << geometry << QString::fromUtf8(text);
    };
    row("treeWidget", "QTreeWidget", "centralwidget", {10, 14, 161, 537}, "");
    row("tableWidget", "QTableWidget", "centralwidget", {180, 280, 821, 271}, "");
    row("groupBox_2", "QGroupBox", "centralwidget", {660, 14, 341, 261}, "日志");
    row("textBrowser", "QTextBrowser", "groupBox_2", {10, 20, 321, 231}, "");
    row("groupBox", "QGroupBox", "centralwidget", {180, 14, 221, 261}, "关键词过滤");
    row("textEdit", "QTextEdit", "groupBox", {10, 50, 95, 201}, "");
    row("textEdit_2", "QTextEdit", "groupBox", {116, 50, 95, 201}, "");
    row("checkBox", "QCheckBox", "groupBox", {10, 30, 87, 19}, "仅获取");
    row("checkBox_2", "QCheckBox", "groupBox", {116, 30, 87, 19}, "不包含");
    row("groupBox_3", "QGroupBox", "centralwidget", {410, 14, 241, 261}, "商品预览");
    row("label", "QLabel", "groupBox_3", {10, 30, 222, 222}, "点击商品列表查看");
    row("groupBox_4", "QGroupBox", "centralwidget", {1010, 14, 107, 539}, "操作台");
    row("pushButton", "QPushButton", "groupBox_4", {10, 50, 88, 30}, "登陆账号");
    row("pushButton_2", "QPushButton", "groupBox_4", {10, 90, 88, 30}, "检测状态");
    row("pushButton_4", "QPushButton", "groupBox_4", {10, 330, 88, 30}, "开始申请");
    row("pushButton_3", "QPushButton", "groupBox_4", {10, 290, 88, 30}, "获取列表");
    // The counter sits just under pushButton_4, which ends at y 330 + 30 = 360, and ends at 363 +
    // 22 = 385, above the first radio button at y 390.
    row("today_count", "QLabel", "groupBox_4", {10, 363, 88, 22}, "今日 0/15");
}

// Picks the text a widget shows: a group box's title, a push button's or check box's text, a
// label's text, or an edit's plain text. QTextBrowser derives from QTextEdit, so textBrowser is
// read through toPlainText. Tree and table widgets fall through to the empty string.
static QString widget_text(QWidget *w)
{
    if (auto *box = qobject_cast<QGroupBox *>(w))
        return box->title();
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text();
    if (auto *label = qobject_cast<QLabel *>(w))
        return label->text();
    if (auto *edit = qobject_cast<QTextEdit *>(w))
        return edit->toPlainText();
    return QString();
}

void TestLayout::widgets()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    auto *w = window->findChild<QWidget *>(name);
    QVERIFY2(w, qPrintable(name));
    // className() names the most derived class, so a subclass in place of the listed class fails.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QCOMPARE(w->parentWidget()->objectName(), parentName);
    // The geometry must match exactly, which pins the absolute positions of the form.
    QCOMPARE(w->geometry(), geometry);
    QCOMPARE(widget_text(w), text);
    // A widget may carry a layout only if it is empty; a filled layout would move its children
    // away from the fixed geometries checked above.
    QVERIFY(!w->layout() || w->layout()->count() == 0);
}

// The six sort buttons are stacked 20 pixels apart in groupBox_4. Their ids -2 to -7 are the ones
// QButtonGroup assigns itself, counting down from -2 in the order the buttons were added, so the
// id column also checks that order.
void TestLayout::radioButtons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("y");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("id");
    QTest::newRow("price up") << "radioButton" << 390 << QStringLiteral("商品价格 ↑") << -2;
    QTest::newRow("price down") << "radioButton_2" << 410 << QStringLiteral("商品价格 ↓") << -3;
    QTest::newRow("start up") << "radioButton_3" << 430 << QStringLiteral("开始时间 ↑") << -4;
    QTest::newRow("start down") << "radioButton_4" << 450 << QStringLiteral("开始时间 ↓") << -5;
    QTest::newRow("end up") << "radioButton_5" << 470 << QStringLiteral("结束时间 ↑") << -6;
    QTest::newRow("end down") << "radioButton_6" << 490 << QStringLiteral("结束时间 ↓") << -7;
}

void TestLayout::radioButtons()
{
    QFETCH(QString, name);
    QFETCH(int, y);
    QFETCH(QString, text);
    QFETCH(int, id);
    auto *radio = window->findChild<QRadioButton *>(name);
    QVERIFY(radio);
    QCOMPARE(radio->parentWidget(), window->groupBox_4);
    // Only y varies; x, width and height are the same for all six.
    QCOMPARE(radio->geometry(), QRect(10, y, 89, 16));
    QCOMPARE(radio->text(), text);
    // Checked both ways, id() for the button and button() for the id, so no two buttons can share
    // an id.
    QCOMPARE(window->buttonGroup->id(radio), id);
    QCOMPARE(window->buttonGroup->button(id), radio);
    QVERIFY(window->buttonGroup->exclusive());
    QCOMPARE(window->buttonGroup->objectName(), QStringLiteral("buttonGroup"));
    QCOMPARE(window->buttonGroup->parent(), window);
    QCOMPARE(window->buttonGroup->buttons().size(), 6);
}

// Splits each group string at the first colon into the top-level label and its comma-separated
// leaves, then matches the tree item by item. Nine groups plus 101 leaves make 110 check boxes.
void TestLayout::categoryTree()
{
    // Group label, then its leaves in order. Labels repeat ("其它", "个人护理"):
    // the program tells leaves apart by position only.
    const QStringList groups =
        QStringLiteral(
            "美容护肤:眼霜,面膜,洁面,防晒,卸妆,化妆水,乳液面霜,面部精华,眼部护理,精油芳疗,面部护理,身体护理,男士护理,"
            "手部保养|"
            "服装配饰:连衣裙,女装,男装,包包,饰品首饰,女鞋,配件,男鞋,流行手表,内衣家居服,其它|"
            "美食保健:茗品,茶,巧克力,蜜饯,咖啡冲饮,糖果布丁,坚果炒货,肉类即肉,饼干糕点,酒水饮料,生鲜蔬果,粮油米面,"
            "保健品,其它|"
            "手机数码:智能手表,手机,电脑,游戏,摄像机,数码相机,其它|"
            "彩妆香水:BB霜,香水,粉饼,眼影,睫毛膏,指甲油,美发护发,化妆工具,唇彩唇蜜,隔离霜乳,眼线笔液,粉底膏液,其它|"
            "家居日用:寝具,家纺家饰,床上用品,日化用品,家装主材,厨房餐饮,收纳用品,卫浴用品,建材五金,靠垫抱枕,毛巾浴巾,"
            "保暖用品,竹炭用品,家具,其它杂物|"
            "家用电器:扫地机,餐具厨具,吸尘器,电风扇,个人护理,加湿器,电烫斗,空气净化,暖风机,电热毯,干衣机,其它|"
            "母婴用品:童装,童装童鞋,孕妇用品,早教玩具,奶粉辅食,尿片洗护,喂辅用品,其它|"
            "其它试用:车品,户外运动,个人护理,宠物,游戏试玩,试驾,其它")
            .split(u'|');
    QTreeWidget *tree = window->treeWidget;
    QCOMPARE(tree->columnCount(), 1);
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("类型筛选"));
    // With sorting off the items keep the order the string lists them in, which the position-based
    // checks rely on.
    QVERIFY(!tree->isSortingEnabled());
    QCOMPARE(tree->topLevelItemCount(), groups.size());
    int leaves = 0;
    for (int g = 0; g < groups.size(); ++g) {
        const QString label = groups.at(g).section(u':', 0, 0);
        const QStringList children = groups.at(g).section(u':', 1).split(u',');
        QTreeWidgetItem *group = tree->topLevelItem(g);
        QCOMPARE(group->text(0), label);
        QVERIFY(!group->isExpanded());
        QCOMPARE(group->childCount(), children.size());
        for (int j = 0; j < children.size(); ++j) {
            QTreeWidgetItem *leaf = group->child(j);
            QCOMPARE(leaf->text(0), children.at(j));
            QCOMPARE(leaf->childCount(), 0);
            // Every item, group and leaf alike, can be ticked by the user, but none is tristate,
            // so a group's box does not follow its leaves on its own.
            QVERIFY(leaf->flags() & Qt::ItemIsUserCheckable);
            QVERIFY(!(leaf->flags() & (Qt::ItemIsAutoTristate | Qt::ItemIsUserTristate)));
        }
        QVERIFY(group->flags() & Qt::ItemIsUserCheckable);
        QVERIFY(!(group->flags() & (Qt::ItemIsAutoTristate | Qt::ItemIsUserTristate)));
        leaves += children.size();
    }
    // Total across the nine groups; a leaf added or removed anywhere changes it.
    QCOMPARE(leaves, 101);
}

void TestLayout::tableHeaders()
{
    // The form's table, as the layout class builds it; the window keeps only
    // the columns it shows (tst_mainwindow).
    const QStringList headers =
        QStringLiteral("商品名称|价格|份数|申请人数|中奖率‰|开始时间|结束时间|图片|id").split(u'|');
    // A plain QMainWindow set up with Ui_MainWindow gets the form exactly as designed, without
    // anything the MainWindow constructor changes afterwards.
    QMainWindow bare;
    Ui_MainWindow layout;
    layout.setupUi(&bare);
    QTableWidget *table = layout.tableWidget;
    QCOMPARE(table->columnCount(), headers.size());
    for (int c = 0; c < headers.size(); ++c) {
        QCOMPARE(table->horizontalHeaderItem(c)->text(), headers.at(c));
        // Every header is centred; the comparison uses int because textAlignment() returns int.
        QCOMPARE(table->horizontalHeaderItem(c)->textAlignment(), int(Qt::AlignCenter));
    }
    QVERIFY(!table->verticalHeader()->isHidden());
}

void TestLayout::menu()
{
    // The menu bar holds a single entry, the menu checked below.
    QCOMPARE(window->menubar->actions().size(), 1);
    QCOMPARE(window->menu->title(), QStringLiteral("菜单"));
    const QList<QAction *> entries = window->menu->actions();
    // Six actions and two separators, in the order checked entry by entry below.
    QCOMPARE(entries.size(), 8);
    QCOMPARE(entries.at(0), window->import_browser);
    QCOMPARE(entries.at(1), window->apply_history);
    QCOMPARE(entries.at(2), window->notify_settings_action);
    QCOMPARE(entries.at(3), window->daily_apply_action);
    QVERIFY(entries.at(4)->isSeparator());
    QCOMPARE(entries.at(5), window->how_to_use);
    QVERIFY(entries.at(6)->isSeparator());
    QCOMPARE(entries.at(7), window->about_app);
    QCOMPARE(window->import_browser->text(), QStringLiteral("从浏览器导入登陆…"));
    QCOMPARE(window->apply_history->text(), QStringLiteral("申请记录…"));
    QCOMPARE(window->notify_settings_action->text(), QStringLiteral("通知设置…"));
    QCOMPARE(window->daily_apply_action->text(), QStringLiteral("每日自动申请…"));
    QCOMPARE(window->how_to_use->text(), QStringLiteral("使用说明"));
    QCOMPARE(window->about_app->text(), QStringLiteral("关于软件"));
    QCOMPARE(window->how_to_use->parent(), window);
    // Qualified so the name means the layout class's statusBar member rather than
    // QMainWindow::statusBar(). The bar starts with no message.
    QCOMPARE(window->Ui_MainWindow::statusBar->objectName(), QStringLiteral("statusBar"));
    QCOMPARE(window->Ui_MainWindow::statusBar->currentMessage(), QString());
}

void TestLayout::previewLabel()
{
    // The preview label has a white background and centres what it shows.
    QCOMPARE(window->label->styleSheet(), QStringLiteral("background-color: rgb(255, 255, 255);"));
    QCOMPARE(window->label->alignment(), Qt::AlignCenter);
    // The group boxes' geometries above fit inside this size; the rightmost one ends at x 1010 +
    // 107 = 1117.
    QCOMPARE(window->size(), QSize(1126, 600));
    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
}

QUORBEL_GUI_TEST_MAIN(TestLayout)
#include "tst_layout.moc"
