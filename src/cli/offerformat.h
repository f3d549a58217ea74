#pragma once

#include "catalogue/offerrow.h"

#include <QString>
#include <QStringList>

#include <optional>

// The offer list as text for a terminal, a script or a spreadsheet.
namespace cli {

enum class Format {
    Table, // aligned columns, the window's visible ones and the id, for reading
    Json,  // one JSON object per offer and line: what the platform sent, and the window's texts (json_line)
    Tsv,   // every field, tab-separated, a header line first
};

// The formats by name: "table", "json" or "tsv".
std::optional<Format> format_named(const QString &name);
QStringList format_names();
// Each name with what it is for, as the help lists them.
QString formats_help();

// The lines of a list in a format; table and tsv begin with their header.
// Line breaks, tabs and other control characters inside a field are
// escaped ("\n", "\t", "\x01"), so one offer is always one line.
QStringList offer_lines(const OfferList &offers, Format format);

// One offer as a JSON object on one line. First what the platform sent, as
// it sent it (numbers as numbers of the same kind, ids beyond 2^53 to the
// last digit, texts as texts): "title", "price", "units" (its totalNum),
// "applicants" (requestNum), "start" and "end" (startTime and endTime,
// milliseconds since 1970), "picture" (pic, the address without its scheme)
// and "id". Then what the window shows, under names of their own:
// "start_text" and "end_text" (local time to the minute), "odds_text" (the
// 中奖率‰ column), "odds_per_mille" (units per applicant × 1000, a number, or
// null when nobody has applied yet) and "picture_url" (the address the
// preview loads).
QString json_line(const OfferRow &row);

// Terminal columns a text takes: two for East Asian wide characters, none
// for combining marks, one otherwise.
int display_width(const QString &text);

} // namespace cli
