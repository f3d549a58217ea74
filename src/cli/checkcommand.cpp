#include "cli/checkcommand.h"

#include "cli/interrupt.h"
#include "cli/output.h"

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

QString CheckCommand::description() const
{
    return QStringLiteral(
        "检测 cookie.txt 中保存的登陆状态是否仍然有效（与窗口的“检测状态”相同）。\n"
        "标准输出一行：“正常登陆状态!”（退出码 0）或“账号已失效，请重新登陆 ！”（1）；\n"
        "检测本身失败时（无法连接、超时、服务器出错、cookie.txt 无法读取）在标准错误输出\n"
        "“检测失败：”和原因（2）；平台要求验证时在标准错误输出“平台要求验证：”和验证页面的地址（2）。");
}

int CheckCommand::execute(Context &context)
{
    const accountcheck::Result result = run_check(context.interrupt);
    if (context.interrupt.requested())
        return Interrupted;
    for (const QString &name : result.unsentCookies)
        context.out.failure(accountcheck::unsent_line(name));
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
