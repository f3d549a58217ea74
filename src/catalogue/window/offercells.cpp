/*
 * Writes an offer into one table row, a centred cell per shown field, and reads the title, picture
 * address and id back from that row's title cell, where fill_row stores the latter two as item
 * data under their own roles.
 */
#include "catalogue/window/offercells.h"

#include <QTableWidget>

namespace {

QVariant title_data(const QTableWidget *table, int r, int role)
{
    const QTableWidgetItem *cell = table->item(r, offer::Title);
    // A row with no title cell gives an invalid QVariant, which the three readers turn into an
    // empty string.
    return cell ? cell->data(role) : QVariant();
}

} // namespace

namespace offercells {

void fill_row(QTableWidget *table, int r, const OfferRow &row)
{
    for (int field = 0; field < kShownColumns; ++field) {
        auto *cell = new QTableWidgetItem(row[size_t(field)].shown());
        cell->setTextAlignment(Qt::AlignCenter);
        if (field == offer::Title) {
            cell->setData(PictureRole, row[offer::Picture].shown());
            cell->setData(IdRole, row[offer::Id].shown());
        }
        table->setItem(r, field, cell);
    }
}

QString title(const QTableWidget *table, int r) { return title_data(table, r, Qt::DisplayRole).toString(); }
QString picture(const QTableWidget *table, int r) { return title_data(table, r, PictureRole).toString(); }
QString id(const QTableWidget *table, int r) { return title_data(table, r, IdRole).toString(); }

} // namespace offercells
