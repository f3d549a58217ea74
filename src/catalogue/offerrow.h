#pragma once

#include "catalogue/value.h"

#include <QMetaType>
#include <QVector>

#include <array>

// One trial offer as the offer table shows it. The field order is the table's
// column order: title, price, units offered, applicants, odds, start, end,
// picture address, product id. Price, units, applicants and id keep the JSON
// values the platform delivered; they become text only where they are shown
// or sent.
constexpr int kOfferFields = 9;
using OfferRow = std::array<catalogue::Value, kOfferFields>;
using OfferList = QVector<OfferRow>;

namespace offer {
enum Field { Title = 0, Price, Units, Applicants, Odds, Start, End, Picture, Id };
}

Q_DECLARE_METATYPE(OfferList)
