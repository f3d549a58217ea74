/*
 * Holds MainWindow's two help slots: a usage window whose text names the per-run apply limit, and
 * an about dialog showing the version, the C++ standard and the Qt major version. Both are
 * parentless top-level windows kept alive until exit and placed on screen relative to the main
 * window.
 */
#include "window/mainwindow.h"
#include "window/startup.h"

#include "apply/applyproduct.h"
#include "version.h"

#include <QDialog>
#include <QFrame>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QTextBrowser>

namespace {

// %1 appears twice, and the single arg() call fills both.
const char *const kUsage =
    "使用说明书\n\n\n"
    "1、使用前需要登录账号，可以使用内置的登录器，也可以使用有效的cookies进行登录。cookies获取请查看百度，格式为字典列表，"
    "推荐使用浏览器cookies插件一键复制。\n\n"
    "2、获取列表、申请和商品图片都在后台进行，窗口不会假死：图片加载慢的时候，照样可以点别的商品、排序和输入关键词。\n\n"
    "3、淘宝试用每天最多申请%1个商品，所以好好挑选一下吧，点“开始申请”只会申请列表里的前%1个，申请进行中再点一下也不会重复申请。\n\n"
    "4、config.ini配置文件会在修改设置时自动保存，可以先备份一下；它损坏了或者被改错了也没关系，程序照样打开，读不懂的设置用默认值，并在日志里说明。\n\n"
    "5、登陆失效了，点“检测状态”会提示重新登陆；获取列表或申请时出错，日志里也会说明是哪一步、什么原因。如果是淘宝服务器出错，稍后重试就好，不用重新登陆。";

// __cplusplus / 100 % 100 keeps the year's last two digits: 201703 gives 2017, then 17, so
// "C++17".
QString language_name() { return QStringLiteral("C++%1").arg(__cplusplus / 100 % 100); }

} // namespace

void MainWindow::us_it()
{
    // With no parent, the window stands on its own; keep_until_exit holds it, since nothing else
    // owns it.
    auto *window = new QFrame(nullptr);
    keep_until_exit(window);
    window->setWindowIcon(startup::window_icon(QStringLiteral("0.svg")));
    window->setFixedSize(594, 384);
    window->setWindowTitle(QStringLiteral("使用说明"));
    auto *text = new QTextBrowser(window);
    text->setGeometry(40, 60, 511, 281);
    text->setText(QString::fromUtf8(kUsage).arg(ApplyProduct::kRunLimit));
    text->setAccessibleName(QStringLiteral("使用说明书"));
    auto *leave = new QShortcut(QKeySequence(Qt::Key_Escape), window); // as a dialog closes
    connect(leave, &QShortcut::activated, window, &QWidget::close);
    startup::fit_on_screen(window, this);
    window->show();
}

void MainWindow::about_it()
{
    // show() opens the dialog modeless, so the main window stays usable.
    auto *dialog = new QDialog(nullptr);
    keep_until_exit(dialog);
    dialog->setWindowIcon(startup::window_icon(QStringLiteral("1.svg")));
    dialog->setWindowTitle(QStringLiteral("关于软件"));
    dialog->setFixedSize(250, 130);
    auto *name = new QLabel(QStringLiteral("Quorbel"), dialog);
    name->move(70, 10);
    name->adjustSize();
    auto *facts =
        new QLabel(QStringLiteral("版本：%1\n语言：%2\n界面：QT %3\n时间：2019.11.28\n作者：Quorbel 开发组")
                       .arg(version::shown(), language_name())
                       .arg(QT_VERSION_MAJOR),
                   dialog);
    facts->move(60, 40);
    facts->adjustSize();
    startup::fit_on_screen(dialog, this);
    dialog->show();
}
