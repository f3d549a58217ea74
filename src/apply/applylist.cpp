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
