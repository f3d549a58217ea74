#include "catalogue/categories.h"

#include <algorithm>

namespace catalogue {

const std::array<int, kGroups> kLeavesPerGroup{14, 11, 14, 7, 13, 15, 12, 8, 7};

const QStringList 总类id{QString()};

// clang-format off
const QStringList 大类id{
    QStringLiteral("cateId=1"),   // 美容护肤
    QStringLiteral("cateId=100"), // 服装配饰
    QStringLiteral("cateId=58"),  // 美食保健
    QStringLiteral("cateId=40"),  // 手机数码
    QStringLiteral("cateId=21"),  // 彩妆香水
    QStringLiteral("cateId=82"),  // 家居日用
    QStringLiteral("cateId=110"), // 家用电器
    QStringLiteral("cateId=75"),  // 母婴用品
    QStringLiteral("cateId=122"), // 其它试用
};

// The first leaf of six groups is a keyword search for its own label.
const QStringList 小类id{
    // 美容护肤: 眼霜 面膜 洁面 防晒 卸妆 化妆水 乳液面霜 面部精华 眼部护理 精油芳疗 面部护理 身体护理 男士护理 手部保养
    QStringLiteral("q=眼霜"), QStringLiteral("cateId2=6"), QStringLiteral("cateId2=2"), QStringLiteral("cateId2=7"),
    QStringLiteral("cateId2=8"), QStringLiteral("cateId2=3"), QStringLiteral("cateId2=5"), QStringLiteral("cateId2=4"),
    QStringLiteral("cateId2=9"), QStringLiteral("cateId2=12"), QStringLiteral("cateId2=17"), QStringLiteral("cateId2=10"),
    QStringLiteral("cateId2=18"), QStringLiteral("cateId2=19"),
    // 服装配饰: 连衣裙 女装 男装 包包 饰品首饰 女鞋 配件 男鞋 流行手表 内衣家居服 其它
    QStringLiteral("q=连衣裙"), QStringLiteral("cateId2=101"), QStringLiteral("cateId2=102"), QStringLiteral("cateId2=105"),
    QStringLiteral("cateId2=108"), QStringLiteral("cateId2=103"), QStringLiteral("cateId2=106"), QStringLiteral("cateId2=104"),
    QStringLiteral("cateId2=107"), QStringLiteral("cateId2=9011"), QStringLiteral("cateId2=109"),
    // 美食保健: 茗品 茶 巧克力 蜜饯 咖啡冲饮 糖果布丁 坚果炒货 肉类即肉 饼干糕点 酒水饮料 生鲜蔬果 粮油米面 保健品 其它
    QStringLiteral("q=茗品"), QStringLiteral("cateId2=60"), QStringLiteral("cateId2=67"), QStringLiteral("cateId2=63"),
    QStringLiteral("cateId2=70"), QStringLiteral("cateId2=68"), QStringLiteral("cateId2=64"), QStringLiteral("cateId2=69"),
    QStringLiteral("cateId2=66"), QStringLiteral("cateId2=72"), QStringLiteral("cateId2=65"), QStringLiteral("cateId2=61"),
    QStringLiteral("cateId2=62"), QStringLiteral("cateId2=74"),
    // 手机数码: 智能手表 手机 电脑 游戏 摄像机 数码相机 其它
    QStringLiteral("cateId2=18001"), QStringLiteral("cateId2=53"), QStringLiteral("cateId2=300"), QStringLiteral("cateId2=48"),
    QStringLiteral("cateId2=42"), QStringLiteral("cateId2=41"), QStringLiteral("cateId2=57"),
    // 彩妆香水: BB霜 香水 粉饼 眼影 睫毛膏 指甲油 美发护发 化妆工具 唇彩唇蜜 隔离霜乳 眼线笔液 粉底膏液 其它
    QStringLiteral("cateId2=38"), QStringLiteral("cateId2=22"), QStringLiteral("cateId2=25"), QStringLiteral("cateId2=26"),
    QStringLiteral("cateId2=27"), QStringLiteral("cateId2=35"), QStringLiteral("cateId2=34"), QStringLiteral("cateId2=36"),
    QStringLiteral("cateId2=33"), QStringLiteral("cateId2=23"), QStringLiteral("cateId2=28"), QStringLiteral("cateId2=24"),
    QStringLiteral("cateId2=39"),
    // 家居日用: 寝具 家纺家饰 床上用品 日化用品 家装主材 厨房餐饮 收纳用品 卫浴用品 建材五金 靠垫抱枕 毛巾浴巾 保暖用品 竹炭用品 家具 其它杂物
    QStringLiteral("q=寝具"), QStringLiteral("cateId2=98"), QStringLiteral("cateId2=94"), QStringLiteral("cateId2=93"),
    QStringLiteral("cateId2=7011"), QStringLiteral("cateId2=88"), QStringLiteral("cateId2=83"), QStringLiteral("cateId2=84"),
    QStringLiteral("cateId2=86"), QStringLiteral("cateId2=97"), QStringLiteral("cateId2=95"), QStringLiteral("cateId2=89"),
    QStringLiteral("cateId2=91"), QStringLiteral("cateId2=7012"), QStringLiteral("cateId2=99"),
    // 家用电器: 扫地机 餐具厨具 吸尘器 电风扇 个人护理 加湿器 电烫斗 空气净化 暖风机 电热毯 干衣机 其它
    QStringLiteral("q=扫地机"), QStringLiteral("cateId2=111"), QStringLiteral("cateId2=121"), QStringLiteral("cateId2=117"),
    QStringLiteral("cateId2=113"), QStringLiteral("cateId2=112"), QStringLiteral("cateId2=119"), QStringLiteral("cateId2=115"),
    QStringLiteral("cateId2=116"), QStringLiteral("cateId2=120"), QStringLiteral("cateId2=118"), QStringLiteral("cateId2=200"),
    // 母婴用品: 童装 童装童鞋 孕妇用品 早教玩具 奶粉辅食 尿片洗护 喂辅用品 其它
    QStringLiteral("q=童装"), QStringLiteral("cateId2=77"), QStringLiteral("cateId2=78"), QStringLiteral("cateId2=80"),
    QStringLiteral("cateId2=76"), QStringLiteral("cateId2=79"), QStringLiteral("cateId2=8011"), QStringLiteral("cateId2=81"),
    // 其它试用: 车品 户外运动 个人护理 宠物 游戏试玩 试驾 其它
    QStringLiteral("cateId2=12011"), QStringLiteral("cateId2=11011"), QStringLiteral("cateId2=15014"),
    QStringLiteral("cateId2=15012"), QStringLiteral("cateId2=14011"), QStringLiteral("cateId2=13011"),
    QStringLiteral("cateId2=123"),
};

// The labels of the tree; the layout's tree shows the same texts.
const QStringList kGroupLabels{
    QStringLiteral("美容护肤"), QStringLiteral("服装配饰"), QStringLiteral("美食保健"),
    QStringLiteral("手机数码"), QStringLiteral("彩妆香水"), QStringLiteral("家居日用"),
    QStringLiteral("家用电器"), QStringLiteral("母婴用品"), QStringLiteral("其它试用"),
};

const QStringList kLeafLabels{
    QStringLiteral("眼霜"), QStringLiteral("面膜"), QStringLiteral("洁面"), QStringLiteral("防晒"),
    QStringLiteral("卸妆"), QStringLiteral("化妆水"), QStringLiteral("乳液面霜"), QStringLiteral("面部精华"),
    QStringLiteral("眼部护理"), QStringLiteral("精油芳疗"), QStringLiteral("面部护理"), QStringLiteral("身体护理"),
    QStringLiteral("男士护理"), QStringLiteral("手部保养"),

    QStringLiteral("连衣裙"), QStringLiteral("女装"), QStringLiteral("男装"), QStringLiteral("包包"),
    QStringLiteral("饰品首饰"), QStringLiteral("女鞋"), QStringLiteral("配件"), QStringLiteral("男鞋"),
    QStringLiteral("流行手表"), QStringLiteral("内衣家居服"), QStringLiteral("其它"),

    QStringLiteral("茗品"), QStringLiteral("茶"), QStringLiteral("巧克力"), QStringLiteral("蜜饯"),
    QStringLiteral("咖啡冲饮"), QStringLiteral("糖果布丁"), QStringLiteral("坚果炒货"), QStringLiteral("肉类即肉"),
    QStringLiteral("饼干糕点"), QStringLiteral("酒水饮料"), QStringLiteral("生鲜蔬果"), QStringLiteral("粮油米面"),
    QStringLiteral("保健品"), QStringLiteral("其它"),

    QStringLiteral("智能手表"), QStringLiteral("手机"), QStringLiteral("电脑"), QStringLiteral("游戏"),
    QStringLiteral("摄像机"), QStringLiteral("数码相机"), QStringLiteral("其它"),

    QStringLiteral("BB霜"), QStringLiteral("香水"), QStringLiteral("粉饼"), QStringLiteral("眼影"),
    QStringLiteral("睫毛膏"), QStringLiteral("指甲油"), QStringLiteral("美发护发"), QStringLiteral("化妆工具"),
    QStringLiteral("唇彩唇蜜"), QStringLiteral("隔离霜乳"), QStringLiteral("眼线笔液"), QStringLiteral("粉底膏液"),
    QStringLiteral("其它"),

    QStringLiteral("寝具"), QStringLiteral("家纺家饰"), QStringLiteral("床上用品"), QStringLiteral("日化用品"),
    QStringLiteral("家装主材"), QStringLiteral("厨房餐饮"), QStringLiteral("收纳用品"), QStringLiteral("卫浴用品"),
    QStringLiteral("建材五金"), QStringLiteral("靠垫抱枕"), QStringLiteral("毛巾浴巾"), QStringLiteral("保暖用品"),
    QStringLiteral("竹炭用品"), QStringLiteral("家具"), QStringLiteral("其它杂物"),

    QStringLiteral("扫地机"), QStringLiteral("餐具厨具"), QStringLiteral("吸尘器"), QStringLiteral("电风扇"),
    QStringLiteral("个人护理"), QStringLiteral("加湿器"), QStringLiteral("电烫斗"), QStringLiteral("空气净化"),
    QStringLiteral("暖风机"), QStringLiteral("电热毯"), QStringLiteral("干衣机"), QStringLiteral("其它"),

    QStringLiteral("童装"), QStringLiteral("童装童鞋"), QStringLiteral("孕妇用品"), QStringLiteral("早教玩具"),
    QStringLiteral("奶粉辅食"), QStringLiteral("尿片洗护"), QStringLiteral("喂辅用品"), QStringLiteral("其它"),

    QStringLiteral("车品"), QStringLiteral("户外运动"), QStringLiteral("个人护理"), QStringLiteral("宠物"),
    QStringLiteral("游戏试玩"), QStringLiteral("试驾"), QStringLiteral("其它"),
};
// clang-format on

int leaf_position(int group, int leaf)
{
    int position = leaf;
    for (int g = 0; g < group; ++g)
        position += kLeavesPerGroup[size_t(g)];
    return position;
}

QStringList choose_queries(const QVector<bool> &groupTicked, const QVector<QVector<bool>> &leafTicked)
{
    int ticked = 0;
    for (const QVector<bool> &leaves : leafTicked)
        ticked += int(std::count(leaves.begin(), leaves.end(), true));
    if (ticked == kLeaves)
        return 总类id;

    QStringList queries;
    for (int g = 0; g < kGroups && g < groupTicked.size(); ++g) {
        if (groupTicked.at(g)) {
            queries << 大类id.at(g); // its leaves are not looked at
            continue;
        }
        const QVector<bool> &leaves = leafTicked.value(g);
        for (int leaf = 0; leaf < leaves.size() && leaf < kLeavesPerGroup[size_t(g)]; ++leaf) {
            if (leaves.at(leaf))
                queries << 小类id.at(leaf_position(g, leaf));
        }
    }
    return queries;
}

int group_of(int position)
{
    for (int g = 0; g < kGroups; ++g) {
        if (position < kLeavesPerGroup[size_t(g)])
            return g;
        position -= kLeavesPerGroup[size_t(g)];
    }
    return -1;
}

QString leaf_name(int position)
{
    return kGroupLabels.at(group_of(position)) + QLatin1Char('/') + kLeafLabels.at(position);
}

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
