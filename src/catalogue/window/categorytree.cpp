#include "catalogue/categories.h"
#include "window/mainwindow.h"

// The category tree: a group's box passes its state on to its leaves, and a
// click anywhere in the tree brings every group's box in line with its leaves.

QVector<int> MainWindow::states()
{
    QVector<int> sums;
    for (int g = 0; g < treeWidget->topLevelItemCount(); ++g) {
        const QTreeWidgetItem *group = treeWidget->topLevelItem(g);
        int sum = 0;
        for (int leaf = 0; leaf < group->childCount(); ++leaf)
            sum += int(group->child(leaf)->checkState(0)); // 0 unticked, 2 ticked
        sums << sum;
    }
    return sums;
}

void MainWindow::kind_changed(QTreeWidgetItem *item, int column)
{
    // Each child set here runs this handler again at once; a leaf has no children.
    if (item->checkState(column) == Qt::Checked) {
        for (int i = 0; i < item->childCount(); ++i)
            item->child(i)->setCheckState(0, Qt::Checked);
    }
    if (item->checkState(column) == Qt::Unchecked) {
        for (int i = 0; i < item->childCount(); ++i)
            item->child(i)->setCheckState(0, Qt::Unchecked);
    }
}

void MainWindow::kind_click()
{
    const QVector<int> sums = states(); // taken once, before any box changes
    for (int g = 0; g < treeWidget->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = treeWidget->topLevelItem(g);
        const int all = 2 * group->childCount();
        if (sums.at(g) == 0 && group->checkState(0) != Qt::Unchecked)
            group->setCheckState(0, Qt::Unchecked);
        if (sums.at(g) > 0 && sums.at(g) < all)
            group->setCheckState(0, Qt::PartiallyChecked);
        if (sums.at(g) == all && group->checkState(0) != Qt::Checked)
            group->setCheckState(0, Qt::Checked);
    }
}

QStringList MainWindow::choose_stata()
{
    QVector<bool> groups;
    QVector<QVector<bool>> leaves;
    for (int g = 0; g < treeWidget->topLevelItemCount(); ++g) {
        const QTreeWidgetItem *group = treeWidget->topLevelItem(g);
        groups << (group->checkState(0) == Qt::Checked);
        QVector<bool> ticked;
        for (int leaf = 0; leaf < group->childCount(); ++leaf)
            ticked << (group->child(leaf)->checkState(0) == Qt::Checked);
        leaves << ticked;
    }
    return catalogue::choose_queries(groups, leaves);
}
