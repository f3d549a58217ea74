#pragma once

#include <QJsonValue>
#include <QList>

#include <array>

// One trial offer as the offer table shows it. The field order is the table's
// column order: title, price, units offered, applicants, odds, start, end,
// picture address, product id. Price, units, applicants and id keep the JSON
// values the platform delivered; they become text only where they are shown
// or sent.
constexpr int kOfferFields = 9;
using OfferRow = std::array<QJsonValue, kOfferFields>;
using OfferList = QList<OfferRow>;
