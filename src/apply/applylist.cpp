#include "apply/applylist.h"

const QString kRunStartMessage = QStringLiteral("开始申请操作\n");

QVector<ApplyEntry> apply_entries(const OfferList &offers)
{
    QVector<ApplyEntry> list;
    list.reserve(offers.size());
    for (const OfferRow &row : offers)
        list.append({row[offer::Id].shown(), row[offer::Title].shown()});
    return list;
}

QString run_end_line(const RunSummary &summary)
{
    QString line = QStringLiteral("申请结束：成功 %1 个").arg(summary.applied);
    if (summary.refused > 0)
        line += QStringLiteral("，已申请过或已达今日上限 %1 个").arg(summary.refused);
    if (summary.unfinished > 0)
        line += QStringLiteral("，未完成 %1 个").arg(summary.unfinished);
    if (summary.sessionGone > 0)
        line += QStringLiteral("，身份信息已失效，请重新登陆");
    if (!summary.platformStop.isEmpty())
        line += QStringLiteral("，平台要求验证或暂停，还有 %1 个商品未申请").arg(summary.notTried);
    return line;
}
