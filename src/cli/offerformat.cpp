#include "cli/offerformat.h"

#include "catalogue/answers.h"

#include "session/cookiefile.h"
#include "textdisplay.h"

#include <QVector>

#include <nlohmann/json.hpp>

#include <cstdint>

namespace cli {

namespace {

// The table shows the window's visible columns, then the id that a script
// or the platform's offer page needs.
const int kTableFields[] = {offer::Title, offer::Price, offer::Units, offer::Applicants,
                            offer::Odds,  offer::Start, offer::End,   offer::Id};

// A field's text on one line: the escapes a log line uses for names.
QString cell(const QString &text) { return textdisplay::shown_name(text); }

int char_width(uint cp)
{
    switch (QChar::category(cp)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
                      (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
    return wide ? 2 : 1;
}

using Json = nlohmann::ordered_json; // the fields in the order they are documented

// A value as the platform sent it: a text, or a number of the same kind,
// whole numbers to the last digit (ids beyond 2^53 too).
Json json_value(const catalogue::Value &v)
{
    switch (v.kind()) {
    case catalogue::Value::Kind::Text:
        return v.shown().toStdString();
    case catalogue::Value::Kind::Whole:
        if (v.shown().startsWith(u'-'))
            return Json(std::int64_t(v.shown().toLongLong()));
        return Json(std::uint64_t(v.shown().toULongLong()));
    case catalogue::Value::Kind::Fraction:
        // A number too large for a double has no JSON form: null, as the writer gives it.
        return Json(v.number());
    }
    return Json();
}

QString padded(const QString &text, int width)
{
    return text + QString(qMax(0, width - display_width(text)), QLatin1Char(' '));
}

} // namespace

namespace {

struct FormatName
{
    const char *name;
    Format format;
    const char *what; // for the help
};

// clang-format off
const FormatName kFormats[] = {
    {"table", Format::Table, "对齐的文字，默认"},
    {"json",  Format::Json,  "每行一个商品"},
    {"tsv",   Format::Tsv,   "表格软件"},
};
// clang-format on

} // namespace

std::optional<Format> format_named(const QString &name)
{
    for (const FormatName &f : kFormats) {
        if (name == QLatin1String(f.name))
            return f.format;
    }
    return std::nullopt;
}

QStringList format_names()
{
    QStringList names;
    for (const FormatName &f : kFormats)
        names << QLatin1String(f.name);
    return names;
}

QString formats_help()
{
    QStringList parts;
    for (const FormatName &f : kFormats)
        parts << QStringLiteral("%1（%2）").arg(QLatin1String(f.name), QString::fromUtf8(f.what));
    return parts.join(QStringLiteral("、"));
}

int display_width(const QString &text)
{
    int width = 0;
    for (int i = 0; i < text.size(); ++i) {
        uint cp = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        width += char_width(cp);
    }
    return width;
}

QString json_line(const OfferRow &row)
{
    Json o;
    o["title"] = json_value(row[offer::Title]);
    o["price"] = json_value(row[offer::Price]);
    o["units"] = json_value(row[offer::Units]);
    o["applicants"] = json_value(row[offer::Applicants]);
    o["start"] = json_value(row.startSent);
    o["end"] = json_value(row.endSent);
    // The table's address is "https:" before the one the platform sent.
    const QString address = row[offer::Picture].shown();
    o["picture"] = json_value(catalogue::Value::text(
        address.startsWith(QLatin1String("https:")) ? address.mid(int(qstrlen("https:"))) : address));
    o["id"] = json_value(row[offer::Id]);
    o["start_text"] = json_value(row[offer::Start]);
    o["end_text"] = json_value(row[offer::End]);
    o["odds_text"] = json_value(row[offer::Odds]);
    const std::optional<double> odds = catalogue::odds_per_mille(row[offer::Units], row[offer::Applicants]);
    o["odds_per_mille"] = odds ? Json(*odds) : Json();
    o["picture_url"] = json_value(row[offer::Picture]);
    // One line: control characters are escaped; a text that is no valid
    // UTF-8 (a lone surrogate) gets the replacement character.
    return QString::fromStdString(o.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QStringList offer_lines(const OfferList &offers, Format format)
{
    QStringList lines;
    switch (format) {
    case Format::Json:
        for (const OfferRow &row : offers)
            lines << json_line(row);
        break;
    case Format::Tsv: {
        QStringList header;
        for (int f = 0; f < kOfferFields; ++f)
            header << offer::header(f);
        lines << header.join(QLatin1Char('\t'));
        for (const OfferRow &row : offers) {
            QStringList cells;
            for (const catalogue::Value &v : row)
                cells << cell(v.shown());
            lines << cells.join(QLatin1Char('\t'));
        }
        break;
    }
    case Format::Table: {
        const int columns = int(sizeof kTableFields / sizeof kTableFields[0]);
        QVector<QStringList> rows;
        QStringList header;
        for (int field : kTableFields)
            header << offer::header(field);
        rows << header;
        for (const OfferRow &row : offers) {
            QStringList cells;
            for (int field : kTableFields)
                cells << cell(row[size_t(field)].shown());
            rows << cells;
        }
        QVector<int> widths(columns, 0);
        for (const QStringList &cells : rows) {
            for (int c = 0; c < columns; ++c)
                widths[c] = qMax(widths[c], display_width(cells.at(c)));
        }
        for (const QStringList &cells : rows) {
            QString line;
            for (int c = 0; c < columns; ++c)
                line += c + 1 < columns ? padded(cells.at(c), widths[c]) + QStringLiteral("  ") : cells.at(c);
            lines << line;
        }
        break;
    }
    }
    return lines;
}

} // namespace cli
