// Makes the README's picture of the main window: against a simulator of its
// own, it logs in, ticks a few categories, fetches, sorts by price, selects an
// offer for the preview, applies for it from the row menu, and saves the
// window as it then looks.
//
//     readme_screenshot OUT.png      (QT_QPA_PLATFORM=offscreen works)

#include "catalogue/window/offercells.h"
#include "platform.h"
#include "testsupport.h"
#include "window/mainwindow.h"
#include "workers.h"

#include <QApplication>
#include <QTest>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    Simulator sim;
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    startup::before_application();
    QApplication app(argc, argv);
    startup::after_application();
    if (!sim.become_platform(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString target = QFileInfo(out).absoluteFilePath();
    ScratchDir scratch;
    write_cookie_file(sim.new_session(QStringLiteral("小明")));
    sim.control(QStringLiteral("/__sim/applied"), {{QStringLiteral("count"), 3}});

    MainWindow w;
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) {
        std::fprintf(stderr, "the window was not shown\n");
        return 1;
    }
    w.checkBox_2->setChecked(true);
    w.textEdit_2->setPlainText(QStringLiteral("男士\n试驾"));
    w.radioButton->click();
    for (int g : {0, 4})
        w.treeWidget->topLevelItem(g)->setCheckState(0, Qt::Checked);
    w.treeWidget->expandItem(w.treeWidget->topLevelItem(0));
    w.pushButton_3->click();
    if (!QTest::qWaitFor([&] { return w.textBrowser->toPlainText().contains(QStringLiteral("获取信息完毕")); },
                         60000)) {
        std::fprintf(stderr, "the fetch did not finish\n");
        return 1;
    }
    w.tableWidget->selectRow(2);
    // The picture comes on a thread of its own.
    if (!QTest::qWaitFor([&] { return !w.label->pixmap(Qt::ReturnByValue).isNull(); }, 20000)) {
        std::fprintf(stderr, "the offer's picture did not come\n");
        return 1;
    }
    w.apply(offercells::id(w.tableWidget, 2), offercells::title(w.tableWidget, 2));
    if (!QTest::qWaitFor([&] { return w.textBrowser->toPlainText().contains(QStringLiteral("请等待开奖")); }, 20000)) {
        std::fprintf(stderr, "the application did not succeed\n");
        return 1;
    }
    QTest::qWait(500);
    workers::stop_all();
    if (!w.grab().save(target)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
        return 1;
    }
    std::printf("%s\n", qPrintable(target));
    return 0;
}
