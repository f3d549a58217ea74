#include "catalogue/filters.h"
#include "catalogue/getproduct.h"
#include "catalogue/listrules.h"
#include "catalogue/window/offercells.h"
#include "settingsfile.h"
#include "window/mainwindow.h"
#include "workers.h"

#include <QHeaderView>
#include <QMessageBox>

#include <numeric>

// Fetching the offers of the ticked categories, and the offer list: filtered
// by the keyword boxes, sorted by the sort buttons, shown in the table.

void MainWindow::show_apply_list()
{
    const QVector<int> sums = states();
    if (std::accumulate(sums.begin(), sums.end(), 0) == 0) {
        QMessageBox::warning(this, QStringLiteral("选择分类"), QStringLiteral("请至少选择一项商品分类！"));
        return;
    }
    printf(QStringLiteral("开始执行任务\n"));
    auto *worker = new GetProduct(choose_stata());
    get_thread = worker; // an earlier fetch still running goes on to its end
    connect(worker, &GetProduct::singal_state, this, &MainWindow::printf);
    connect(worker, &GetProduct::singal_failed, this, &MainWindow::printf);
    connect(worker, &GetProduct::singal_product, this, &MainWindow::filtrate_apply_list);
    // The end of a fetch is also said where a screen reader hears it.
    QStatusBar *bar = Ui_MainWindow::statusBar;
    connect(worker, &GetProduct::singal_failed, bar, [bar](const QString &text) { bar->showMessage(text); });
    workers::adopt(worker);
    worker->start();
}

void MainWindow::filtrate_apply_list(const OfferList &all_list)
{
    // The keywords as config.ini gives them back after a restart (trimmed at
    // both ends, split at commas), so a fetch keeps the same offers before and
    // after the program is started again.
    catalogue::ListRules rules;
    if (checkBox->isChecked()) {
        printf(QStringLiteral("正在保留设定想要的商品信息..."));
        rules.keep = catalogue::keywords(settingsfile::reloaded_lines(textEdit->toPlainText()));
    }
    if (checkBox_2->isChecked()) {
        printf(QStringLiteral("正在清除不想要的商品信息..."));
        rules.drop = catalogue::keywords(settingsfile::reloaded_lines(textEdit_2->toPlainText()));
    }
    rules.sortId = buttonGroup->checkedId();
    filtrated_items = catalogue::arrange(all_list, rules);
    display();
    printf(QStringLiteral("\n获取信息完毕！\n"));
    Ui_MainWindow::statusBar->showMessage(
        QStringLiteral("获取信息完毕！列表中有 %1 个商品").arg(filtrated_items.size()));
}

void MainWindow::sort_apply_list() { catalogue::sort_offers(filtrated_items, buttonGroup->checkedId()); }

void MainWindow::display()
{
    // Rebuilt whole: every row gets the height of a fresh row rather than one
    // call per row, and no handler runs while the rows change.
    const QSignalBlocker quiet(tableWidget);
    tableWidget->verticalHeader()->setDefaultSectionSize(30);
    tableWidget->setRowCount(0);
    tableWidget->setRowCount(filtrated_items.size());
    {
        // The new rows are not painted yet: the view needs no word per cell.
        const QSignalBlocker cellsQuiet(tableWidget->model());
        for (int i = 0; i < filtrated_items.size(); ++i)
            offercells::fill_row(tableWidget, i, filtrated_items.at(i));
    }
    tableWidget->viewport()->update();
}

void MainWindow::sort_list()
{
    sort_apply_list();
    display();
}
