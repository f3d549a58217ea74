#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

// The category tree's groups and leaves and the search query each stands for.
// Leaves are told apart by their place in the tree, never by their label:
// labels repeat ("其它", "个人护理").
namespace catalogue {

constexpr int kGroups = 9;
constexpr int kLeaves = 101;
extern const std::array<int, kGroups> kLeavesPerGroup;

// The three query tables, in tree order. 总类id: the whole catalogue (one
// empty query); 大类id: one query per group; 小类id: one query per leaf, flat
// over all groups (a group's first leaf follows the last leaf of the group
// before it).
extern const QStringList 总类id;
extern const QStringList 大类id;
extern const QStringList 小类id;

// The labels of the tree, in tree order: one per group, and one per leaf
// flat over all groups, as 小类id.
extern const QStringList kGroupLabels;
extern const QStringList kLeafLabels;

// The position in 小类id of leaf `leaf` of group `group`.
int leaf_position(int group, int leaf);
// The group of the leaf at a position in 小类id.
int group_of(int position);

// A leaf's name that a user can type and that names one leaf only: its
// group's label, "/", its own label ("美容护肤/眼霜", "家用电器/个人护理").
QString leaf_name(int position);

// What a name picks: a whole group, as ticking the group's box does, or one
// leaf. A name is a leaf's name, a group's label, a query of the tables
// ("cateId2=6", "cateId=1", "q=眼霜"), or a leaf's own label where no other
// leaf has it.
struct CategoryPick
{
    enum class Kind { Group, Leaf, Unknown, Ambiguous };
    Kind kind = Kind::Unknown;
    int group = -1;    // Group
    int position = -1; // Leaf: its position in 小类id
    QStringList names; // Ambiguous: the leaves' names it could mean
};
CategoryPick find_category(const QString &name);

// The queries for some ticked leaves, each group's own box standing as a
// click in the tree leaves it: ticked when all its leaves are.
QStringList queries_for_leaves(const QVector<QVector<bool>> &leafTicked);

// What the tree's boxes ask for, in tree order: the whole catalogue when every
// leaf is ticked; otherwise a ticked group's query, or the queries of the
// ticked leaves of a group whose own box is not ticked. `groupTicked` holds
// each group's own box, `leafTicked` each group's leaves.
QStringList choose_queries(const QVector<bool> &groupTicked, const QVector<QVector<bool>> &leafTicked);

// A query as the log names it ("cateId2=6", "q=眼霜", "全部分类").
QString query_name(const QString &query);

} // namespace catalogue
