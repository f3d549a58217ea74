#pragma once

#include "cli/command.h"
#include "cli/notifying.h"
#include "cli/selection.h"

#include <QCommandLineOption>
#include <QTime>

namespace cli {

// quorbel-cli schedule: the daily run of apply for this folder, as a systemd
// user timer (or, where no user systemd runs, the crontab line to add); also
// what is set, and its removal.
class ScheduleCommand : public Command
{
public:
    ScheduleCommand();
    QString name() const override { return QStringLiteral("schedule"); }
    QString summary() const override { return QStringLiteral("每天定时自动申请（systemd 用户定时器），查看或取消"); }
    QString description() const override;
    QList<QCommandLineOption> options() const override;
    bool read_options(const QCommandLineParser &parser, QString *error) override;
    int execute(Context &context) override;

private:
    enum class Action { Set, Show, Remove };

    int set(Context &context);

    Selection m_selection;
    Notifying m_notifying;
    QCommandLineOption m_atOption;
    QCommandLineOption m_showOption;
    QCommandLineOption m_removeOption;
    QCommandLineOption m_maxOption;
    Action m_action = Action::Show;
    QTime m_at;
    QStringList m_applyOptions;
    QStringList m_urls;
};

} // namespace cli
