#pragma once

#include "cli/command.h"
#include "cli/offerformat.h"
#include "cli/selection.h"

#include <QCommandLineOption>

namespace cli {

// quorbel-cli fetch: the offer list the window's "获取列表" shows, as text.
class FetchCommand : public Command
{
public:
    FetchCommand();
    QString name() const override { return QStringLiteral("fetch"); }
    QString summary() const override { return QStringLiteral("获取所选分类的试用商品列表"); }
    QString description() const override;
    QList<QCommandLineOption> options() const override;
    bool read_options(const QCommandLineParser &parser, QString *error) override;
    int execute(Context &context) override;

private:
    Selection m_selection;
    QCommandLineOption m_formatOption;
    Format m_format = Format::Table;
};

// --format, shared with apply --dry-run.
QCommandLineOption format_option();
bool read_format(const QCommandLineParser &parser, const QCommandLineOption &option, Format *format, QString *error);
// The help's lines on the fields of --format json.
QString json_fields_help();

} // namespace cli
