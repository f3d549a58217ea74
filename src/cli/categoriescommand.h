#pragma once

#include "cli/command.h"

namespace cli {

// quorbel-cli categories: every leaf of the category tree, the name to give
// --category and the query it stands for.
class CategoriesCommand : public Command
{
public:
    QString name() const override { return QStringLiteral("categories"); }
    QString summary() const override { return QStringLiteral("列出分类的名称和查询"); }
    QString description() const override;
    bool read_options(const QCommandLineParser &, QString *) override { return true; }
    int execute(Context &context) override;
};

} // namespace cli
