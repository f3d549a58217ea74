#pragma once

#include "cli/command.h"

#include <QCommandLineOption>
#include <QDate>

namespace cli {

// quorbel-cli history: what the journal of runs (history.sqlite in the
// folder) holds: every run and each of its gateway calls, of all days or of a
// range of the platform's days, as text, JSON or CSV.
class HistoryCommand : public Command
{
public:
    HistoryCommand();
    QString name() const override { return QStringLiteral("history"); }
    QString summary() const override { return QStringLiteral("列出申请记录：每次申请和其中每个收藏店铺、申请的结果"); }
    QString description() const override;
    QList<QCommandLineOption> options() const override;
    bool read_options(const QCommandLineParser &parser, QString *error) override;
    int execute(Context &context) override;

    enum class Format { Text, Json, Csv };

private:
    QCommandLineOption m_sinceOption;
    QCommandLineOption m_untilOption;
    QCommandLineOption m_todayOption;
    QCommandLineOption m_formatOption;
    QDate m_since;
    QDate m_until;
    Format m_format = Format::Text;
};

} // namespace cli
