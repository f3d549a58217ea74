/*
 * Turns the command line into a category selection, keyword filters and a sort order, then fetches
 * and arranges the offer list. Selection lists its options for the parser, and read() must run
 * before fetch() because it fills the category queries that fetch() hands to GetProduct. fetch()
 * reads config.ini on every call and lays the command-line overrides over it. If the file had
 * problems and a needed setting is neither read nor given as an option, fetch() refuses. failed()
 * is shared with other commands and runs an account check to choose between a logged-out status
 * and a plain failure.
 */
#include "cli/selection.h"

#include "catalogue/categories.h"
#include "catalogue/filters.h"
#include "catalogue/getproduct.h"
#include "catalogue/listrules.h"
#include "cli/checkcommand.h"
#include "cli/command.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "session/accountcheck.h"
#include "settingsfile.h"

#include <QCommandLineParser>
#include <QVector>

namespace cli {

namespace {

// Pairs one spelling accepted by --sort with the catalogue's sort id.
struct SortName
{
    const char *name;
    int id;
};

// This single table feeds both the help text and the parsing, so a new entry shows up in both. A
// leading "-" means the reverse order.
const SortName kSorts[] = {
    {"price", catalogue::PriceUp},    {"-price", catalogue::PriceDown}, {"start", catalogue::StartUp},
    {"-start", catalogue::StartDown}, {"end", catalogue::EndUp},        {"-end", catalogue::EndDown},
    {"odds", catalogue::OddsUp},      {"-odds", catalogue::OddsDown},
};

// Names come out in table order; the help joins them with '|' and the error message with '、'.
QStringList sort_names()
{
    QStringList names;
    for (const SortName &s : kSorts)
        names << QLatin1String(s.name);
    return names;
}

// The match is exact and case-sensitive: "Price" gives nullopt, and read() reports it as unknown.
std::optional<int> sort_named(const QString &name)
{
    for (const SortName &s : kSorts) {
        if (name == QLatin1String(s.name))
            return s.id;
    }
    return std::nullopt;
}

// If the option is absent, this returns true and leaves *out as nullopt, so config.ini's list is
// used. Every word is checked before any is stored, so a bad word leaves *out unchanged. The error
// names the option by its last name, e.g. "keep".
bool words(const QCommandLineParser &parser, const QCommandLineOption &option, std::optional<QStringList> *out,
           QString *error)
{
    if (!parser.isSet(option))
        return true;
    const QStringList given = parser.values(option);
    for (const QString &word : given) {
        // A keyword is a line of the window's box: never empty, never two lines.
        if (word.isEmpty() || word.contains(u'\n')) {
            *error = QStringLiteral("--%1 的关键词不能为空，也不能含有换行").arg(option.names().constLast());
            return false;
        }
    }
    *out = given;
    return true;
}

// The options that stand for the settings of config.ini this run would take
// from the file but cannot: each of the keep list, the exclude list and the
// sort order unless an option gives it. A missing file is a first start, with
// nothing to take; a file the window could not read, or one that lacks a
// value, may hold the user's filters in a form the reader did not get.
QStringList unknown_settings(const settingsfile::ReadResult &settings, bool keepGiven, bool dropGiven, bool sortGiven)
{
    // A clean read means every setting came from the file, so no option is required.
    if (settings.problems.isEmpty())
        return {};
    // A list counts as known when its switch was read and is either off (0) or has its words read
    // too. For example, switch 0 with unreadable words is known, because the words go unused.
    const auto list_known = [](const std::optional<int> &on, const std::optional<QString> &words) {
        return on && (*on == 0 || words);
    };
    QStringList options;
    if (!keepGiven && !list_known(settings.keepSwitch, settings.keepWords))
        options << QStringLiteral("--keep");
    if (!dropGiven && !list_known(settings.dropSwitch, settings.dropWords))
        options << QStringLiteral("--exclude");
    if (!sortGiven && !settings.sortId)
        options << QStringLiteral("--sort");
    return options;
}

} // namespace

Selection::Selection()
    : m_categoryOption(
          {QStringLiteral("c"), QStringLiteral("category")},
          QStringLiteral("获取该分类（可多次给出）：名称如 美容护肤/眼霜 或 美容护肤，或查询如 cateId2=6。"),
          QStringLiteral("NAME|QUERY")),
      m_allOption(QStringLiteral("all"), QStringLiteral("获取全部分类（同在窗口中勾选所有分类）。")),
      m_keepOption(QStringLiteral("keep"),
                   QStringLiteral("仅获取标题含有该关键词的商品（可多次给出；代替 config.ini 的“仅获取”）。"),
                   QStringLiteral("WORD")),
      m_excludeOption(QStringLiteral("exclude"),
                      QStringLiteral("不包含标题含有该关键词的商品（可多次给出；代替 config.ini 的“不包含”）。"),
                      QStringLiteral("WORD")),
      m_sortOption(QStringLiteral("sort"),
                   QStringLiteral("排序：%1（代替 config.ini 的排序）。").arg(sort_names().join(QLatin1Char('|'))),
                   QStringLiteral("ORDER"))
{
}

QList<QCommandLineOption> Selection::options() const
{
    return {m_categoryOption, m_allOption, m_keepOption, m_excludeOption, m_sortOption};
}

QString Selection::help_notes()
{
    return QStringLiteral(
        "分类：quorbel-cli categories 列出每个小类的名称和查询；大类的名称（如 美容护肤）选中整个大类，\n"
        "  只在一个大类里出现的小类也可只写小类名（如 眼霜）。与窗口相同：一个大类的小类全部选中时\n"
        "  按大类获取，全部分类都选中时获取整个目录。\n"
        "排序：price 价格从低到高，start/end 开始/结束时间从早到晚，odds 中奖率‰从低到高\n"
        "  （无人申请的算作最高）；前面加 - 为反向，如 -odds 中奖率最高的在前。\n"
        "未给出 --keep、--exclude、--sort 时，按 config.ini 中窗口保存的设置筛选和排序；该文件无法读取\n"
        "  或缺少要用的设置时不获取也不申请（退出码 2），除非这些设置都由命令行给出。");
}

// Every leaf starts as --all says, one vector per group sized from kLeavesPerGroup; each
// --category then sets more leaves to true.
bool Selection::read(const QCommandLineParser &parser, QString *error)
{
    QVector<QVector<bool>> leaves;
    for (int g = 0; g < catalogue::kGroups; ++g)
        leaves << QVector<bool>(catalogue::kLeavesPerGroup[size_t(g)], parser.isSet(m_allOption));
    for (const QString &name : parser.values(m_categoryOption)) {
        const catalogue::CategoryPick pick = catalogue::find_category(name);
        switch (pick.kind) {
        case catalogue::CategoryPick::Kind::Group:
            leaves[pick.group].fill(true);
            break;
        case catalogue::CategoryPick::Kind::Leaf:
            // pick.position counts across the whole catalogue; subtracting the group's first
            // position gives the index inside the group. For example, if a group starts at 10,
            // position 12 gives index 2.
            leaves[pick.group][pick.position - catalogue::leaf_position(pick.group, 0)] = true;
            break;
        // The first bad name stops the read, and m_queries keeps whatever it held before.
        case catalogue::CategoryPick::Kind::Ambiguous:
            *error = QStringLiteral("分类“%1”不止一个，请写全名：%2").arg(name, pick.names.join(QStringLiteral("、")));
            return false;
        case catalogue::CategoryPick::Kind::Unknown:
            *error = QStringLiteral("没有分类“%1”，可用的分类见 quorbel-cli categories").arg(name);
            return false;
        }
    }
    m_queries = catalogue::queries_for_leaves(leaves);
    // An empty result means no leaf was selected, by neither --category nor --all.
    if (m_queries.isEmpty()) {
        *error = QStringLiteral("请至少选择一项商品分类！（用 --category 或 --all）");
        return false;
    }
    // --keep is checked first, so a bad keep word returns before --exclude is looked at.
    if (!words(parser, m_keepOption, &m_keep, error) || !words(parser, m_excludeOption, &m_drop, error))
        return false;
    // m_sortId changes only when --sort is given; nullopt means config.ini's order applies.
    if (parser.isSet(m_sortOption)) {
        m_sortId = sort_named(parser.value(m_sortOption));
        if (!m_sortId) {
            *error = QStringLiteral("没有排序“%1”，可用：%2")
                         .arg(parser.value(m_sortOption), sort_names().join(QStringLiteral("、")));
            return false;
        }
    }
    return true;
}

int Selection::fetch(Context &context, OfferList *offers) const
{
    // The rules the window would use after start, less what the options replace.
    // A run without the user's filters would apply for offers the user
    // excluded: what the file should give and does not, the options must.
    const settingsfile::ReadResult settings = settingsfile::read(settingsfile::kFileName);
    // Each bool(optional) says whether that option was given on the command line.
    const QStringList unknown = unknown_settings(settings, bool(m_keep), bool(m_drop), bool(m_sortId));
    if (!unknown.isEmpty()) {
        QString options = unknown.join(QStringLiteral("、"));
        // The last two names are joined with " 和 ": {--keep, --exclude, --sort} becomes
        // "--keep、--exclude 和 --sort". A single name stays as it is.
        if (unknown.size() > 1)
            options = unknown.mid(0, unknown.size() - 1).join(QStringLiteral("、")) + QStringLiteral(" 和 ") +
                      unknown.constLast();
        context.out.failure(QStringLiteral("读取 %1 有误：%2。没有你的筛选和排序设置，本次未获取也未申请：请修复或"
                                           "删除该文件，或在命令行给出 %3")
                                .arg(settingsfile::kFileName, settingsfile::problems_text(settings), options));
        return Failed;
    }
    // Here the file had problems but every needed value is known: the problems are still reported,
    // and the fetch goes on.
    if (!settings.problems.isEmpty()) {
        context.out.failure(QStringLiteral("读取 %1 有误：%2。本次用到的设置都已读到或由命令行给出")
                                .arg(settingsfile::kFileName, settingsfile::problems_text(settings)));
    }
    // An override replaces the file's whole list or order rather than merging with it.
    catalogue::ListRules rules = catalogue::rules_from_settings(settings);
    if (m_keep)
        rules.keep = m_keep;
    if (m_drop)
        rules.drop = m_drop;
    if (m_sortId)
        rules.sortId = *m_sortId;

    GetProduct worker(m_queries);
    QStringList failures;
    std::optional<OfferList> delivered;
    QObject receiver; // lives on this thread: the worker's signals come here queued
    // Each connection is tied to receiver, so the lambdas, which capture locals by reference, are
    // disconnected when receiver is destroyed at the end of this function.
    QObject::connect(&worker, &GetProduct::singal_failed, &receiver, [&](const QString &line) { failures << line; });
    QObject::connect(&worker, &GetProduct::singal_state, &receiver,
                     [&](const QString &line) { context.out.progress(line); });
    // If the list is emitted more than once, only the last one is kept.
    QObject::connect(&worker, &GetProduct::singal_product, &receiver, [&](const OfferList &list) { delivered = list; });
    context.interrupt.run(worker);

    // The interrupt is checked before the delivered list, so a stop wins even when a list did
    // arrive.
    if (context.interrupt.requested())
        return Interrupted;
    if (!delivered) {
        QStringList lines;
        for (const QString &f : failures)
            lines << one_line(f);
        // Each failure is flattened to one line and joined with "；". With no failure lines, a
        // generic message is used.
        return failed(context, lines.isEmpty() ? QStringLiteral("获取商品列表失败") : lines.join(QStringLiteral("；")));
    }
    *offers = catalogue::arrange(*delivered, rules);
    return Ok;
}

// The account check decides whether a failed step was really a lost session.
int failed(Context &context, const QString &line)
{
    const accountcheck::Check check = run_check(context.interrupt);
    // If interrupted during the check, the original line is still printed.
    if (context.interrupt.requested()) {
        context.out.failure(line);
        return Interrupted;
    }
    if (check.verdict == accountcheck::Verdict::NoSession) {
        // the whole reason: nothing else to say
        context.out.failure(accountcheck::message(check, kHowToLogIn));
        return LoggedOut;
    }
    if (check.verdict == accountcheck::Verdict::Expired) {
        // With an expired session, the original failure line is kept and the login hint is
        // appended.
        context.out.failure(line + QStringLiteral("；") + accountcheck::message(check, kHowToLogIn));
        return LoggedOut;
    }
    context.out.failure(line);
    return Failed;
}

} // namespace cli
