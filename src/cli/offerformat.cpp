#include "cli/offerformat.h"

#include "session/cookiefile.h"

#include <QVector>

#include <cmath>

namespace cli {

namespace {

// The table shows the window's visible columns, then the id that a script
// or the platform's offer page needs.
const int kTableFields[] = {offer::Title, offer::Price, offer::Units, offer::Applicants,
                            offer::Odds,  offer::Start, offer::End,   offer::Id};

const char *const kJsonKeys[kOfferFields] = {"title", "price", "units",   "applicants", "odds",
                                             "start", "end",   "picture", "id"};

// A field's text on one line: the escapes a log line uses for names.
QString cell(const QString &text) { return cookiefile::shown_name(text); }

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

void append_json_text(QString &out, const QString &text)
{
    out += QLatin1Char('"');
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const ushort u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c == u'"' || c == u'\\') {
            out += QLatin1Char('\\');
            out += c;
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else if (u < 0x20 || c.isSurrogate() || u == 0x2028 || u == 0x2029) {
            // A lone surrogate cannot be written as UTF-8; escaped, it stays as the platform sent it.
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += QLatin1Char('"');
}

void append_json_value(QString &out, const catalogue::Value &v)
{
    switch (v.kind()) {
    case catalogue::Value::Kind::Text:
        append_json_text(out, v.shown());
        return;
    case catalogue::Value::Kind::Whole:
        out += v.shown(); // every digit, also beyond 2^53
        return;
    case catalogue::Value::Kind::Fraction:
        // 100.0 stays 100.0; a number too large for a double has no JSON form.
        out += std::isfinite(v.number()) ? v.shown() : QStringLiteral("null");
        return;
    }
}

QString padded(const QString &text, int width)
{
    return text + QString(qMax(0, width - display_width(text)), QLatin1Char(' '));
}

} // namespace

std::optional<Format> format_named(const QString &name)
{
    if (name == QLatin1String("table"))
        return Format::Table;
    if (name == QLatin1String("json"))
        return Format::Json;
    if (name == QLatin1String("tsv"))
        return Format::Tsv;
    return std::nullopt;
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
    QString out = QStringLiteral("{");
    for (int f = 0; f < kOfferFields; ++f) {
        if (f > 0)
            out += QLatin1Char(',');
        out += QLatin1Char('"') + QLatin1String(kJsonKeys[f]) + QLatin1String("\":");
        append_json_value(out, row[size_t(f)]);
    }
    out += QLatin1Char('}');
    return out;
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
