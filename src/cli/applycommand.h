#pragma once

#include "cli/command.h"
#include "cli/notifying.h"
#include "cli/offerformat.h"
#include "cli/selection.h"

#include <QCommandLineOption>

struct RunSummary;
namespace notify {
struct RunEnd;
}

namespace cli {

// quorbel-cli apply: the fetch, then "开始申请" on its list: follows the shop
// of and applies for the first offers, saying what the window's log says.
class ApplyCommand : public Command
{
public:
    ApplyCommand();
    QString name() const override { return QStringLiteral("apply"); }
    QString summary() const override { return QStringLiteral("获取列表，然后收藏店铺并申请前 N 项"); }
    QString description() const override;
    QList<QCommandLineOption> options() const override;
    bool read_options(const QCommandLineParser &parser, QString *error) override;
    int execute(Context &context) override;

private:
    int apply(Context &context, notify::RunEnd *end);

    Selection m_selection;
    Notifying m_notifying;
    QCommandLineOption m_maxOption;
    QCommandLineOption m_dryRunOption;
    QCommandLineOption m_formatOption;
    QCommandLineOption m_ignoreHistoryOption;
    int m_max = 0;
    bool m_dryRun = false;
    bool m_ignoreHistory = false;
    Format m_format = Format::Table;
};

// The exit status of a run that went to its end, with one line on standard
// error when it is not Ok: every offer tried was applied for or refused by the
// platform's rules (Ok); some met an expired session (LoggedOut); the platform
// stopped the run, or some got no answer, a server error or an answer that
// could not be read (Failed).
int run_status(Context &context, const RunSummary &run);

} // namespace cli
