#pragma once

#include "catalogue/value.h"

#include <QMetaType>
#include <QString>
#include <QVector>

#include <array>

// One trial offer as the offer table shows it. The field order is the table's
// column order: title, price, units offered, applicants, odds, start, end,
// picture address, product id. Price, units, applicants and id keep the JSON
// values the platform delivered; they become text only where they are shown
// or sent. The start and end are shown as minute texts, which drop the
// seconds: the row also keeps the platform's own times, for output that
// gives what the platform sent.
constexpr int kOfferFields = 9;
struct OfferRow : std::array<catalogue::Value, kOfferFields>
{
    catalogue::Value startSent; // "startTime": milliseconds since 1970, as sent
    catalogue::Value endSent;   // "endTime", as sent

    bool operator==(const OfferRow &o) const
    {
        return static_cast<const std::array<catalogue::Value, kOfferFields> &>(*this) == o &&
               startSent == o.startSent && endSent == o.endSent;
    }
    bool operator!=(const OfferRow &o) const { return !(*this == o); }
};
using OfferList = QVector<OfferRow>;

namespace offer {
enum Field { Title = 0, Price, Units, Applicants, Odds, Start, End, Picture, Id };

// The offer table's column headers, in field order; the layout's table shows
// the same texts.
inline QString header(int field)
{
    static const QString headers[kOfferFields] = {
        QStringLiteral("商品名称"), QStringLiteral("价格"),    QStringLiteral("份数"),
        QStringLiteral("申请人数"), QStringLiteral("中奖率‰"), QStringLiteral("开始时间"),
        QStringLiteral("结束时间"), QStringLiteral("图片"),    QStringLiteral("id"),
    };
    return headers[field];
}
} // namespace offer

Q_DECLARE_METATYPE(OfferList)
