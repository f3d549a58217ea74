/*
 * Prints every category leaf on its own line: the name, padded to the widest name's display width
 * plus two spaces, then its query from 小类id.
 */
#include "cli/categoriescommand.h"

#include "catalogue/categories.h"
#include "cli/offerformat.h"
#include "cli/output.h"

namespace cli {

QString CategoriesCommand::description() const
{
    return QStringLiteral("列出分类树的每个小类，一行一个：名称（大类/小类，可用于 --category）和它的查询。\n"
                          "大类的名称（如 美容护肤）或大类的查询（如 cateId=1）选中整个大类。");
}

int CategoriesCommand::execute(Context &context)
{
    // The first pass finds the widest name so the queries line up. Names 8 and 12 columns wide get
    // 6 and 2 spaces.
    int width = 0;
    for (int p = 0; p < catalogue::kLeaves; ++p)
        width = qMax(width, display_width(catalogue::leaf_name(p)));
    for (int p = 0; p < catalogue::kLeaves; ++p) {
        const QString name = catalogue::leaf_name(p);
        context.out.result(name + QString(width - display_width(name) + 2, QLatin1Char(' ')) + catalogue::小类id.at(p));
    }
    return Ok;
}

} // namespace cli
