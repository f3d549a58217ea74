#pragma once

#include "cli/command.h"
#include "cli/notifying.h"
#include "session/accountcheck.h"

namespace cli {

// The account check on a thread of its own, so that Ctrl+C can stop it.
accountcheck::Check run_check(Interrupt &interrupt);

// How to log in, as the command line says it when the working folder holds
// no saved session.
extern const QString kHowToLogIn;

// quorbel-cli check: whether the saved session is still logged in, with the
// window's rule, time limit and words.
class CheckCommand : public Command
{
public:
    QString name() const override { return QStringLiteral("check"); }
    QString summary() const override { return QStringLiteral("检测 cookie.txt 中的登陆状态是否有效"); }
    QString description() const override;
    QList<QCommandLineOption> options() const override { return m_notifying.options(); }
    bool read_options(const QCommandLineParser &parser, QString *error) override
    {
        return m_notifying.read(parser, error);
    }
    int execute(Context &context) override;

private:
    int check(Context &context, accountcheck::Check *result);

    Notifying m_notifying;
};

} // namespace cli
