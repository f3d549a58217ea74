/*
 * Implements the check command. run_check runs the account check on a worker thread under the
 * interrupt handler, check maps the verdict to stdout or stderr and an exit status, and execute
 * sends a notification for every outcome except an interruption.
 */
#include "cli/checkcommand.h"

#include "cli/interrupt.h"
#include "cli/output.h"
#include "notify/report.h"

#include <QDir>
#include <QThread>

#include <memory>

namespace cli {

accountcheck::Check run_check(Interrupt &interrupt)
{
    accountcheck::Check result;
    // Preset to Unreachable so a check that never assigns a result reads as a failure, not a
    // login.
    result.verdict = accountcheck::Verdict::Unreachable;
    const std::unique_ptr<QThread> worker(QThread::create([&result] { result = accountcheck::check(); }));
    interrupt.run(*worker);
    return result;
}

const QString kHowToLogIn = QStringLiteral("请在此文件夹中启动 quorbel 用“登陆账号”登陆，用 quorbel-cli import "
                                           "从浏览器导入登陆，或把浏览器导出的 cookie 存为其中的 cookie.txt");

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
    accountcheck::Check result;
    const int status = check(context, &result);
    if (status != Interrupted)
        m_notifying.tell(context, notify::check_report(result, QDir::currentPath()));
    return status;
}

int CheckCommand::check(Context &context, accountcheck::Check *checked)
{
    const accountcheck::Check result = run_check(context.interrupt);
    *checked = result;
    if (context.interrupt.requested())
        return Interrupted;
    // These lines go to stderr before the verdict's own message.
    for (const QString &line : accountcheck::unsent_lines(result))
        context.out.failure(line);
    // LoggedIn exits Ok, and Expired or NoSession exit LoggedOut, both printed on stdout. The
    // three failure verdicts fall through to stderr with Failed.
    switch (result.verdict) {
    case accountcheck::Verdict::LoggedIn:
        context.out.result(accountcheck::message(result, kHowToLogIn));
        return Ok;
    case accountcheck::Verdict::Expired:
    case accountcheck::Verdict::NoSession:
        context.out.result(accountcheck::message(result, kHowToLogIn));
        return LoggedOut;
    case accountcheck::Verdict::BadCookieFile:
    case accountcheck::Verdict::Unreachable:
    case accountcheck::Verdict::Verify:
        break;
    }
    context.out.failure(accountcheck::message(result, kHowToLogIn));
    return Failed;
}

} // namespace cli
