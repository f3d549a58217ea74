#include "window/mainwindow.h"

#include <QDialog>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QTextBrowser>

namespace {

const char *const kUsage =
    "使用说明书\n\n\n"
    "1、使用前需要登录账号，可以使用内置的登录器，也可以使用有效的cookies进行登录。cookies获取请查看百度，格式为字典列表，"
    "推荐使用浏览器cookies插件一键复制。\n\n"
    "2、看你们回帖热烈，作者感觉学习了多线程，终于修复假死的bug了。\n\n"
    "3、淘宝试用每天最多申请15个商品，所以好好挑选一下吧，不要搞那么多，程序容易崩溃！\n\n"
    "4、config.ini配置文件可以先备份一下，以免出现意外，请不要自己手动修改它，出错的话程序就打不开了。\n\n"
    "5、有时候登陆失效了不一定能检测出来，出错的话重新登陆一下就好了。";

QString language_name() { return QStringLiteral("C++%1").arg(__cplusplus / 100 % 100); }

} // namespace

void MainWindow::us_it()
{
    auto *window = new QFrame(nullptr);
    keep_until_exit(window);
    window->setWindowIcon(QIcon(QStringLiteral("./resouses/0.svg")));
    window->setFixedSize(594, 384);
    window->setWindowTitle(QStringLiteral("使用说明"));
    auto *text = new QTextBrowser(window);
    text->setGeometry(40, 60, 511, 281);
    text->setText(QString::fromUtf8(kUsage));
    window->show();
}

void MainWindow::about_it()
{
    auto *dialog = new QDialog(nullptr);
    keep_until_exit(dialog);
    dialog->setWindowIcon(QIcon(QStringLiteral("./resouses/1.svg")));
    dialog->setWindowTitle(QStringLiteral("关于软件"));
    dialog->setFixedSize(250, 130);
    auto *name = new QLabel(QStringLiteral("Quorbel"), dialog);
    name->move(70, 10);
    name->adjustSize();
    auto *facts =
        new QLabel(QStringLiteral("版本：Beta 1.1\n语言：%1\n界面：QT 5\n时间：2019.11.28\n作者：Quorbel 开发组")
                       .arg(language_name()),
                   dialog);
    facts->move(60, 40);
    facts->adjustSize();
    dialog->show();
}
