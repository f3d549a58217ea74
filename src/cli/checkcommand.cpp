#include "cli/checkcommand.h"

#include "cli/interrupt.h"
#include "cli/output.h"
#include "notify/report.h"

#include "session/cookiefile.h"

#include <QDir>
#include <QThread>

#include <memory>

namespace cli {

accountcheck::Result run_check(Interrupt &interrupt)
{
    accountcheck::Result result;
    result.verdict = accountcheck::Verdict::Unreachable;
    const std::unique_ptr<QThread> worker(QThread::create([&result] { result = accountcheck::check(); }));
    interrupt.run(*worker);
    return result;
}

QString no_session_line()
{
    return QStringLiteral("文件夹“%1”中没有保存的登陆（没有 %2）：请在此文件夹中启动 quorbel 用“登陆账号”登陆，"
                          "或把浏览器导出的 cookie 存为其中的 %2")
        .arg(QDir::toNativeSeparators(QDir::currentPath()), cookiefile::kFileName);
}

QString CheckCommand::description() const
{
    return QStringLiteral(
               "检测 cookie.txt 中保存的登陆状态是否仍然有效（与窗口的“检测状态”相同）。\n"
               "标准输出一行：“正常登陆状态!”（退出码 0）或“账号已失效，请重新登陆 ！”（1）；\n"
               "文件夹中没有 cookie.txt 时说明如何登陆（1）；\n"
               "检测本身失败时（无法连接、超时、服务器出错、cookie.txt 无法读取）在标准错误输出\n"
               "“检测失败：”和原因（2）；平台要求验证时在标准错误输出“平台要求验证：”和验证页面的地址（2）。\n\n") +
           Notifying::help_notes();
}

int CheckCommand::execute(Context &context)
{
    accountcheck::Result result;
    const int status = check(context, &result);
    if (status != Interrupted)
        m_notifying.tell(context, notify::check_report(result, QDir::currentPath()));
    return status;
}

int CheckCommand::check(Context &context, accountcheck::Result *checked)
{
    const accountcheck::Result result = run_check(context.interrupt);
    *checked = result;
    if (context.interrupt.requested())
        return Interrupted;
    for (const QString &line : accountcheck::unsent_lines(result))
        context.out.failure(line);
    if (result.noCookieFile) {
        context.out.result(no_session_line());
        return LoggedOut;
    }
    switch (result.verdict) {
    case accountcheck::Verdict::LoggedIn:
        context.out.result(accountcheck::message(result));
        return Ok;
    case accountcheck::Verdict::Expired:
        context.out.result(accountcheck::message(result));
        return LoggedOut;
    case accountcheck::Verdict::BadCookieFile:
    case accountcheck::Verdict::Unreachable:
    case accountcheck::Verdict::Verify:
        break;
    }
    context.out.failure(accountcheck::message(result));
    return Failed;
}

} // namespace cli
