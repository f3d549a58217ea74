#include "catalogue/filters.h"
#include "catalogue/getproduct.h"
#include "mainwindow.h"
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
    connect(worker, &GetProduct::singal_product, this, &MainWindow::filtrate_apply_list);
    workers::adopt(worker);
    worker->start();
}

void MainWindow::filtrate_apply_list(const OfferList &all_list)
{
    OfferList list = all_list;
    if (checkBox->isChecked()) {
        printf(QStringLiteral("正在保留设定想要的商品信息..."));
        list = catalogue::keep_matching(list, catalogue::keywords(textEdit->toPlainText()));
    }
    if (checkBox_2->isChecked()) {
        printf(QStringLiteral("正在清除不想要的商品信息..."));
        list = catalogue::drop_matching(list, catalogue::keywords(textEdit_2->toPlainText()));
    }
    filtrated_items = list;
    sort_apply_list();
    display();
    printf(QStringLiteral("\n获取信息完毕！\n"));
}

void MainWindow::sort_apply_list() { catalogue::sort_offers(filtrated_items, buttonGroup->checkedId()); }

void MainWindow::display()
{
    // Rebuilt whole; no handler runs per cell, and every row gets the height
    // of a fresh row rather than one call per row.
    const QSignalBlocker quiet(tableWidget);
    tableWidget->setUpdatesEnabled(false);
    tableWidget->verticalHeader()->setDefaultSectionSize(30);
    tableWidget->setRowCount(0);
    tableWidget->setRowCount(filtrated_items.size());
    for (int i = 0; i < filtrated_items.size(); ++i) {
        const OfferRow &row = filtrated_items.at(i);
        for (int m = 0; m < kOfferFields; ++m) {
            auto *cell = new QTableWidgetItem(row[size_t(m)].shown());
            cell->setTextAlignment(Qt::AlignCenter);
            tableWidget->setItem(i, m, cell);
        }
    }
    tableWidget->setUpdatesEnabled(true);
}

void MainWindow::sort_list()
{
    sort_apply_list();
    display();
}
