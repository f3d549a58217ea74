#pragma once

#include "catalogue/offerrow.h"

#include <QString>

class QTableWidget;

// How an offer sits in a row of the offer table: one column for each field
// the table shows, in field order (title to end time). The picture address
// and the product id, which the preview and the row menu need, ride on the
// row's title cell as item data, not in hidden columns: a screen reader walks
// every column a table has, hidden or not.
namespace offercells {

constexpr int kShownColumns = offer::Picture; // title to end time

// Item data of a row's title cell.
enum Role { PictureRole = Qt::UserRole, IdRole };

// Puts `row` into table row `r`, replacing its cells, each centred.
void fill_row(QTableWidget *table, int r, const OfferRow &row);

// What a table row holds, as the table shows it; empty for a row without cells.
QString title(const QTableWidget *table, int r);
QString picture(const QTableWidget *table, int r);
QString id(const QTableWidget *table, int r);

} // namespace offercells
