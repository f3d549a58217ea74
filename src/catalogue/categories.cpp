/*
 * Flattens one category table into parallel lists of group and leaf labels and queries, turns
 * ticked boxes into search queries, and finds a group or leaf from a name. A leaf is addressed by
 * its flat position, counted across the groups in table order; leaf_position and group_of convert
 * between (group, leaf) and that position. Every list is built from kTree at static
 * initialization, after kTree itself because it is defined first in this file. Each query list and
 * its label list share one index, so the table's order decides every position.
 */
#include "catalogue/categories.h"

#include <algorithm>
#include <vector>

namespace catalogue {

namespace {

// One selectable leaf: its shown label and the query that searches it, both UTF-8 text read
// through text().
struct Leaf
{
    const char *label;
    const char *query;
};

// A top-level group: its label, its own query, and its leaves in the order their positions follow.
struct Group
{
    const char *label;
    const char *query;
    std::vector<Leaf> leaves;
};

// The tree: each group with its label and query, and its leaves in order,
// each with its label and query. The first leaf of six groups is a keyword
// search for its own label. Everything below is read from here.
// clang-format off
const std::vector<Group> kTree{
    {"美容护肤", "cateId=1", {
        {"眼霜", "q=眼霜"}, {"面膜", "cateId2=6"}, {"洁面", "cateId2=2"}, {"防晒", "cateId2=7"}, {"卸妆", "cateId2=8"},
        {"化妆水", "cateId2=3"}, {"乳液面霜", "cateId2=5"}, {"面部精华", "cateId2=4"}, {"眼部护理", "cateId2=9"},
        {"精油芳疗", "cateId2=12"}, {"面部护理", "cateId2=17"}, {"身体护理", "cateId2=10"}, {"男士护理", "cateId2=18"},
        {"手部保养", "cateId2=19"}
    }},
    {"服装配饰", "cateId=100", {
        {"连衣裙", "q=连衣裙"}, {"女装", "cateId2=101"}, {"男装", "cateId2=102"}, {"包包", "cateId2=105"},
        {"饰品首饰", "cateId2=108"}, {"女鞋", "cateId2=103"}, {"配件", "cateId2=106"}, {"男鞋", "cateId2=104"},
        {"流行手表", "cateId2=107"}, {"内衣家居服", "cateId2=9011"}, {"其它", "cateId2=109"}
    }},
    {"美食保健", "cateId=58", {
        {"茗品", "q=茗品"}, {"茶", "cateId2=60"}, {"巧克力", "cateId2=67"}, {"蜜饯", "cateId2=63"}, {"咖啡冲饮", "cateId2=70"},
        {"糖果布丁", "cateId2=68"}, {"坚果炒货", "cateId2=64"}, {"肉类即肉", "cateId2=69"}, {"饼干糕点", "cateId2=66"},
        {"酒水饮料", "cateId2=72"}, {"生鲜蔬果", "cateId2=65"}, {"粮油米面", "cateId2=61"}, {"保健品", "cateId2=62"},
        {"其它", "cateId2=74"}
    }},
    {"手机数码", "cateId=40", {
        {"智能手表", "cateId2=18001"}, {"手机", "cateId2=53"}, {"电脑", "cateId2=300"}, {"游戏", "cateId2=48"},
        {"摄像机", "cateId2=42"}, {"数码相机", "cateId2=41"}, {"其它", "cateId2=57"}
    }},
    {"彩妆香水", "cateId=21", {
        {"BB霜", "cateId2=38"}, {"香水", "cateId2=22"}, {"粉饼", "cateId2=25"}, {"眼影", "cateId2=26"},
        {"睫毛膏", "cateId2=27"}, {"指甲油", "cateId2=35"}, {"美发护发", "cateId2=34"}, {"化妆工具", "cateId2=36"},
        {"唇彩唇蜜", "cateId2=33"}, {"隔离霜乳", "cateId2=23"}, {"眼线笔液", "cateId2=28"}, {"粉底膏液", "cateId2=24"},
        {"其它", "cateId2=39"}
    }},
    {"家居日用", "cateId=82", {
        {"寝具", "q=寝具"}, {"家纺家饰", "cateId2=98"}, {"床上用品", "cateId2=94"}, {"日化用品", "cateId2=93"},
        {"家装主材", "cateId2=7011"}, {"厨房餐饮", "cateId2=88"}, {"收纳用品", "cateId2=83"}, {"卫浴用品", "cateId2=84"},
        {"建材五金", "cateId2=86"}, {"靠垫抱枕", "cateId2=97"}, {"毛巾浴巾", "cateId2=95"}, {"保暖用品", "cateId2=89"},
        {"竹炭用品", "cateId2=91"}, {"家具", "cateId2=7012"}, {"其它杂物", "cateId2=99"}
    }},
    {"家用电器", "cateId=110", {
        {"扫地机", "q=扫地机"}, {"餐具厨具", "cateId2=111"}, {"吸尘器", "cateId2=121"}, {"电风扇", "cateId2=117"},
        {"个人护理", "cateId2=113"}, {"加湿器", "cateId2=112"}, {"电烫斗", "cateId2=119"}, {"空气净化", "cateId2=115"},
        {"暖风机", "cateId2=116"}, {"电热毯", "cateId2=120"}, {"干衣机", "cateId2=118"}, {"其它", "cateId2=200"}
    }},
    {"母婴用品", "cateId=75", {
        {"童装", "q=童装"}, {"童装童鞋", "cateId2=77"}, {"孕妇用品", "cateId2=78"}, {"早教玩具", "cateId2=80"},
        {"奶粉辅食", "cateId2=76"}, {"尿片洗护", "cateId2=79"}, {"喂辅用品", "cateId2=8011"}, {"其它", "cateId2=81"}
    }},
    {"其它试用", "cateId=122", {
        {"车品", "cateId2=12011"}, {"户外运动", "cateId2=11011"}, {"个人护理", "cateId2=15014"}, {"宠物", "cateId2=15012"},
        {"游戏试玩", "cateId2=14011"}, {"试驾", "cateId2=13011"}, {"其它", "cateId2=123"}
    }},
};
// clang-format on

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

// Leaf counts read off kTree, e.g. 14 for 美容护肤 and 11 for 服装配饰.
std::array<int, kGroups> leaves_per_group()
{
    std::array<int, kGroups> counts{};
    for (int g = 0; g < kGroups; ++g)
        counts[size_t(g)] = int(kTree.at(size_t(g)).leaves.size());
    return counts;
}

// The pointer to member picks the column, so one walk yields labels or queries in the same group
// order.
QStringList group_column(const char *Group::*member)
{
    QStringList out;
    for (const Group &g : kTree)
        out << text(g.*member);
    return out;
}

// Leaves are appended group after group, so an entry's index is that leaf's flat position.
QStringList leaf_column(const char *Leaf::*member)
{
    QStringList out;
    for (const Group &g : kTree) {
        for (const Leaf &leaf : g.leaves)
            out << text(leaf.*member);
    }
    return out;
}

} // namespace

const std::array<int, kGroups> kLeavesPerGroup = leaves_per_group();

// One empty query: the search over every category, which query_name shows as 全部分类.
const QStringList 总类id{QString()};
const QStringList 大类id = group_column(&Group::query);
const QStringList 小类id = leaf_column(&Leaf::query);
const QStringList kGroupLabels = group_column(&Group::label);
const QStringList kLeafLabels = leaf_column(&Leaf::label);

// Adds the leaf counts of the groups before `group`; e.g. group 1, leaf 2 gives 14 + 2 = 16,
// 小类id[16] = "cateId2=102" (男装).
int leaf_position(int group, int leaf)
{
    int position = leaf;
    for (int g = 0; g < group; ++g)
        position += kLeavesPerGroup[size_t(g)];
    return position;
}

// Ticks are counted over every row; when their total equals kLeaves, the single all-categories
// query replaces the rest.
QStringList choose_queries(const QVector<bool> &groupTicked, const QVector<QVector<bool>> &leafTicked)
{
    int ticked = 0;
    for (const QVector<bool> &leaves : leafTicked)
        ticked += int(std::count(leaves.begin(), leaves.end(), true));
    if (ticked == kLeaves)
        return 总类id;

    QStringList queries;
    // A ticked group sends its group query once in place of its leaves; both bounds let shorter
    // tick vectors stand for unticked groups.
    for (int g = 0; g < kGroups && g < groupTicked.size(); ++g) {
        if (groupTicked.at(g)) {
            queries << 大类id.at(g); // its leaves are not looked at
            continue;
        }
        const QVector<bool> &leaves = leafTicked.value(g);
        // Entries past the group's real leaf count are ignored.
        for (int leaf = 0; leaf < leaves.size() && leaf < kLeavesPerGroup[size_t(g)]; ++leaf) {
            if (leaves.at(leaf))
                queries << 小类id.at(leaf_position(g, leaf));
        }
    }
    return queries;
}

// Subtracts each group's count until the rest falls inside one group: 16 minus 14 is 2, below 11,
// so group 1. Past the last leaf it gives -1.
int group_of(int position)
{
    for (int g = 0; g < kGroups; ++g) {
        if (position < kLeavesPerGroup[size_t(g)])
            return g;
        position -= kLeavesPerGroup[size_t(g)];
    }
    return -1;
}

// E.g. position 16 gives "服装配饰/男装".
QString leaf_name(int position)
{
    return kGroupLabels.at(group_of(position)) + QLatin1Char('/') + kLeafLabels.at(position);
}

// Tries the full "group/leaf" name or a leaf query first, then a group label or query, then a bare
// leaf label. A bare label found in several groups, such as 其它 in seven of them, gives Ambiguous
// with every full name.
CategoryPick find_category(const QString &name)
{
    CategoryPick pick;
    const auto group = [&](int g) {
        pick.kind = CategoryPick::Kind::Group;
        pick.group = g;
        return pick;
    };
    const auto leaf = [&](int position) {
        pick.kind = CategoryPick::Kind::Leaf;
        pick.group = group_of(position);
        pick.position = position;
        return pick;
    };
    // An empty name returns the pick untouched, so it never matches the empty all-categories
    // query.
    if (name.isEmpty())
        return pick;
    for (int p = 0; p < kLeaves; ++p) {
        if (name == leaf_name(p) || name == 小类id.at(p))
            return leaf(p);
    }
    for (int g = 0; g < kGroups; ++g) {
        if (name == kGroupLabels.at(g) || name == 大类id.at(g))
            return group(g);
    }
    QVector<int> same;
    for (int p = 0; p < kLeaves; ++p) {
        if (name == kLeafLabels.at(p))
            same << p;
    }
    if (same.size() == 1)
        return leaf(same.first());
    if (same.size() > 1) {
        pick.kind = CategoryPick::Kind::Ambiguous;
        for (int p : same)
            pick.names << leaf_name(p);
    }
    return pick;
}

// A group counts as ticked only when its vector has exactly that group's leaf count, all true;
// then its one group query stands in, e.g. "cateId=1" for all 14 leaves of 美容护肤.
QStringList queries_for_leaves(const QVector<QVector<bool>> &leafTicked)
{
    QVector<bool> groupTicked;
    for (int g = 0; g < kGroups; ++g) {
        const QVector<bool> leaves = leafTicked.value(g);
        groupTicked << (leaves.size() == kLeavesPerGroup[size_t(g)] &&
                        std::count(leaves.begin(), leaves.end(), true) == leaves.size());
    }
    return choose_queries(groupTicked, leafTicked);
}

QString query_name(const QString &query) { return query.isEmpty() ? QStringLiteral("全部分类") : query; }

} // namespace catalogue
