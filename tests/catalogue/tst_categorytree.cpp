// The category tree with real mouse clicks and keys: group and leaf boxes
// following each other, and the queries the ticked boxes stand for.

#include "testsupport.h"
#include "window/mainwindow.h"
#include "workers.h"

#include <QtTest>

#include <QStyle>
#include <QStyleOptionViewItem>

#include <memory>

namespace {

QTreeWidgetItem *group(MainWindow &w, int g) { return w.treeWidget->topLevelItem(g); }
QTreeWidgetItem *leaf(MainWindow &w, int g, int l) { return group(w, g)->child(l); }

// Where a click hits an item's check box, and where its text.
QPoint box_of(QTreeWidget *tree, QTreeWidgetItem *item)
{
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = tree->visualItemRect(item);
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = item->text(0);
    return tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree).center();
}

QPoint text_of(QTreeWidget *tree, QTreeWidgetItem *item)
{
    const QRect r = tree->visualItemRect(item);
    return QPoint(r.left() + 40, r.center().y());
}

void click_box(MainWindow &w, QTreeWidgetItem *item)
{
    w.treeWidget->scrollToItem(item);
    QTest::mouseClick(w.treeWidget->viewport(), Qt::LeftButton, Qt::NoModifier, box_of(w.treeWidget, item));
}

void click_text(MainWindow &w, QTreeWidgetItem *item)
{
    w.treeWidget->scrollToItem(item);
    QTest::mouseClick(w.treeWidget->viewport(), Qt::LeftButton, Qt::NoModifier, text_of(w.treeWidget, item));
}

QList<Qt::CheckState> leaves_of(MainWindow &w, int g)
{
    QList<Qt::CheckState> out;
    for (int l = 0; l < group(w, g)->childCount(); ++l)
        out << leaf(w, g, l)->checkState(0);
    return out;
}

QList<Qt::CheckState> all(int n, Qt::CheckState s)
{
    return QList<Qt::CheckState>() << QVector<Qt::CheckState>(n, s).toList();
}

} // namespace

class TestCategoryTree : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        scratch.reset(new ScratchDir);
        w.reset(new MainWindow);
        w->resize(1126, 900); // room for the expanded tree
        w->treeWidget->resize(161, 800);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->treeWidget->expandAll();
    }
    void cleanup()
    {
        w.reset();
        scratch.reset();
    }

    void nothingTickedAtStart();
    void groupBoxPassesToLeaves();
    void leafBoxSetsItsGroup();
    void partlyTickedGroupTicksAll();
    void textClickRealignsGroups();
    void spaceKeyLeavesGroupAsItWas();
    void queriesFromClicks();
    void fetchWithNothingTickedWarns();

private:
    std::unique_ptr<ScratchDir> scratch;
    std::unique_ptr<MainWindow> w;
};

void TestCategoryTree::nothingTickedAtStart()
{
    QCOMPARE(w->states(), QVector<int>(9, 0));
    QCOMPARE(w->choose_stata(), QStringList());
}

void TestCategoryTree::groupBoxPassesToLeaves()
{
    click_box(*w, group(*w, 2));
    QCOMPARE(group(*w, 2)->checkState(0), Qt::Checked);
    QCOMPARE(leaves_of(*w, 2), all(14, Qt::Checked));
    QCOMPARE(w->states().at(2), 28);
    QCOMPARE(w->choose_stata(), QStringList{QStringLiteral("cateId=58")});
    click_box(*w, group(*w, 2));
    QCOMPARE(group(*w, 2)->checkState(0), Qt::Unchecked);
    QCOMPARE(leaves_of(*w, 2), all(14, Qt::Unchecked));
}

void TestCategoryTree::leafBoxSetsItsGroup()
{
    QTreeWidgetItem *g = group(*w, 3); // 手机数码, 7 leaves
    click_box(*w, leaf(*w, 3, 1));
    QCOMPARE(leaf(*w, 3, 1)->checkState(0), Qt::Checked);
    QCOMPARE(g->checkState(0), Qt::PartiallyChecked);
    QCOMPARE(w->choose_stata(), QStringList{QStringLiteral("cateId2=53")});
    for (int l : {0, 2, 3, 4, 5, 6})
        click_box(*w, leaf(*w, 3, l));
    QCOMPARE(g->checkState(0), Qt::Checked); // the last unticked leaf ticked
    QCOMPARE(w->choose_stata(), QStringList{QStringLiteral("cateId=40")});
    click_box(*w, leaf(*w, 3, 4));
    QCOMPARE(g->checkState(0), Qt::PartiallyChecked);
    // The group then asks for its remaining leaves, in leaf order.
    QCOMPARE(w->choose_stata(),
             (QStringList{QStringLiteral("cateId2=18001"), QStringLiteral("cateId2=53"), QStringLiteral("cateId2=300"),
                          QStringLiteral("cateId2=48"), QStringLiteral("cateId2=41"), QStringLiteral("cateId2=57")}));
    for (int l : {0, 1, 2, 3, 5, 6})
        click_box(*w, leaf(*w, 3, l));
    QCOMPARE(g->checkState(0), Qt::Unchecked); // the last ticked leaf unticked
}

void TestCategoryTree::partlyTickedGroupTicksAll()
{
    click_box(*w, leaf(*w, 7, 2));
    QCOMPARE(group(*w, 7)->checkState(0), Qt::PartiallyChecked);
    click_box(*w, group(*w, 7));
    QCOMPARE(group(*w, 7)->checkState(0), Qt::Checked);
    QCOMPARE(leaves_of(*w, 7), all(8, Qt::Checked));
    click_box(*w, group(*w, 7));
    QCOMPARE(leaves_of(*w, 7), all(8, Qt::Unchecked));
}

void TestCategoryTree::textClickRealignsGroups()
{
    // Leaves changed without a click leave their groups as they were...
    leaf(*w, 0, 0)->setCheckState(0, Qt::Checked);
    for (int l = 0; l < 7; ++l)
        leaf(*w, 6, l)->setCheckState(0, Qt::Checked);
    for (int l = 0; l < 11; ++l)
        leaf(*w, 1, l)->setCheckState(0, Qt::Checked);
    QCOMPARE(group(*w, 0)->checkState(0), Qt::Unchecked);
    QCOMPARE(group(*w, 1)->checkState(0), Qt::Unchecked);
    // ...until a click on any item's text brings every group in line, changing no leaf.
    click_text(*w, leaf(*w, 5, 3));
    QCOMPARE(leaf(*w, 5, 3)->checkState(0), Qt::Unchecked);
    QCOMPARE(group(*w, 0)->checkState(0), Qt::PartiallyChecked);
    QCOMPARE(group(*w, 6)->checkState(0), Qt::PartiallyChecked);
    QCOMPARE(group(*w, 1)->checkState(0), Qt::Checked);
    QCOMPARE(leaves_of(*w, 6), all(7, Qt::Checked) + all(5, Qt::Unchecked));
    QCOMPARE(
        w->choose_stata(),
        (QStringList{QStringLiteral("q=眼霜"), QStringLiteral("cateId=100"), QStringLiteral("q=扫地机"),
                     QStringLiteral("cateId2=111"), QStringLiteral("cateId2=121"), QStringLiteral("cateId2=117"),
                     QStringLiteral("cateId2=113"), QStringLiteral("cateId2=112"), QStringLiteral("cateId2=119")}));
}

void TestCategoryTree::spaceKeyLeavesGroupAsItWas()
{
    w->treeWidget->setFocus();
    w->treeWidget->setCurrentItem(leaf(*w, 4, 0));
    QTest::keyClick(w->treeWidget, Qt::Key_Space);
    QCOMPARE(leaf(*w, 4, 0)->checkState(0), Qt::Checked);
    QCOMPARE(group(*w, 4)->checkState(0), Qt::Unchecked);
    // A group toggled by the key still passes its state on.
    w->treeWidget->setCurrentItem(group(*w, 8));
    QTest::keyClick(w->treeWidget, Qt::Key_Space);
    QCOMPARE(leaves_of(*w, 8), all(7, Qt::Checked));
    // The next click in the tree updates the leaf's group.
    click_text(*w, leaf(*w, 0, 5));
    QCOMPARE(group(*w, 4)->checkState(0), Qt::PartiallyChecked);
}

void TestCategoryTree::queriesFromClicks()
{
    // Group 0 ticked, and in group 1 only 女装: the leaf is found by its place.
    click_box(*w, group(*w, 0));
    click_box(*w, leaf(*w, 1, 1));
    QCOMPARE(w->choose_stata(), (QStringList{QStringLiteral("cateId=1"), QStringLiteral("cateId2=101")}));
    click_box(*w, group(*w, 0));
    click_box(*w, leaf(*w, 1, 1));
    // The two leaves labelled 个人护理, group 6 before group 8.
    click_box(*w, leaf(*w, 8, 2));
    click_box(*w, leaf(*w, 6, 4));
    QCOMPARE(w->choose_stata(), (QStringList{QStringLiteral("cateId2=113"), QStringLiteral("cateId2=15014")}));
    // Every group ticked: the whole catalogue, one empty query.
    for (int g = 0; g < 9; ++g) {
        if (group(*w, g)->checkState(0) != Qt::Checked)
            click_box(*w, group(*w, g));
    }
    QCOMPARE(w->states(), (QVector<int>{28, 22, 28, 14, 26, 30, 24, 16, 14}));
    QCOMPARE(w->choose_stata(), QStringList{QString()});
}

void TestCategoryTree::fetchWithNothingTickedWarns()
{
    const BoxSeen box = answer_box(QStringLiteral("确定"), [&] { QTest::mouseClick(w->pushButton_3, Qt::LeftButton); });
    QVERIFY(box.shown);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")}); // Qt's own text, in Chinese
    QCOMPARE(box.title, QStringLiteral("选择分类"));
    QCOMPARE(box.text, QStringLiteral("请至少选择一项商品分类！"));
    QVERIFY(box.hasIcon); // a warning
    QVERIFY(w->textBrowser->toPlainText().isEmpty());
    QVERIFY(w->get_thread.isNull());
    QCOMPARE(workers::alive(), 0);
}

QUORBEL_GUI_TEST_MAIN(TestCategoryTree)
#include "tst_categorytree.moc"
