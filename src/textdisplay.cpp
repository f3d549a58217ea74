/*
 * Turns outside text into one display line. shown_name walks the UTF-16 units and keeps valid
 * surrogate pairs whole. It escapes backslashes, control characters, line and paragraph separators
 * and lone surrogates. shown_excerpt first cuts the text to a length, then escapes it the same
 * way.
 */
#include "textdisplay.h"

namespace textdisplay {

namespace {

void append_hex_escape(QString &out, QChar letter, uint cp, int digits)
{
    out += QLatin1Char('\\');
    out += letter;
    out += QString::number(cp, 16).rightJustified(digits, QLatin1Char('0'));
}

} // namespace

QString shown_name(const QString &name)
{
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const ushort u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            out += c;
            out += name.at(++i);
        } else if (c == u'\\') {
            out += QLatin1String("\\\\");
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) {
            // C1 controls too: a terminal may take U+009B for the start of a command.
            append_hex_escape(out, QLatin1Char('x'), u, 2);
        } else if (c.isSurrogate() || u == 0x2028 || u == 0x2029) {
            append_hex_escape(out, QLatin1Char('u'), u, 4);
        } else {
            out += c;
        }
    }
    return out;
}

QString shown_excerpt(const QString &text, int longest)
{
    if (text.size() <= longest)
        return shown_name(text);
    // With longest 3 and a high surrogate at index 2, the cut is 2, so the whole pair is left out.
    const int cut = longest > 0 && text.at(longest - 1).isHighSurrogate() ? longest - 1 : longest;
    return shown_name(text.left(cut)) + QStringLiteral("…");
}

} // namespace textdisplay
