#pragma once

#include "catalogue/offerrow.h"

#include <QString>
#include <QStringList>

#include <optional>

// The offer list as text for a terminal, a script or a spreadsheet.
namespace cli {

enum class Format {
    Table, // aligned columns, the window's visible ones and the id, for reading
    Json,  // one JSON object per offer and line, every field in its JSON kind
    Tsv,   // every field, tab-separated, a header line first
};

// "table", "json" or "tsv".
std::optional<Format> format_named(const QString &name);

// The lines of a list in a format; table and tsv begin with their header.
// Line breaks, tabs and other control characters inside a field are
// escaped ("\n", "\t", "\x01"), so one offer is always one line.
QStringList offer_lines(const OfferList &offers, Format format);

// One offer as a JSON object: title, price, units, applicants, odds, start,
// end, picture and id, numbers as the platform wrote them (ids beyond 2^53
// to the last digit), texts as texts.
QString json_line(const OfferRow &row);

// Terminal columns a text takes: two for East Asian wide characters, none
// for combining marks, one otherwise.
int display_width(const QString &text);

} // namespace cli
