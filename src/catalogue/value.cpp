#include "catalogue/value.h"

#include <QLocale>

#include <cmath>

namespace catalogue {

Value Value::text(const QString &text)
{
    Value v;
    v.m_shown = text;
    return v;
}

Value Value::whole(qint64 number) { return from_parts(Kind::Whole, double(number), QString::number(number)); }

Value Value::whole(quint64 number) { return from_parts(Kind::Whole, double(number), QString::number(number)); }

Value Value::from_parts(Kind kind, double number, const QString &shown)
{
    Value v;
    v.m_kind = kind;
    v.m_number = number;
    v.m_shown = shown;
    return v;
}

Value Value::fraction(double number) { return from_parts(Kind::Fraction, number, fraction_text(number)); }

QString Value::identity() const
{
    if (!is_number())
        return QLatin1Char('t') + m_shown;
    if (m_kind == Kind::Whole)
        return QLatin1Char('n') + m_shown; // plain digits, every one kept
    // A fraction with a whole value is exactly that whole number: written in
    // the same plain digits, converted without rounding (every double of
    // this size is a whole number that a 64-bit integer holds exactly).
    constexpr double kTwo63 = 9223372036854775808.0;
    constexpr double kTwo64 = 18446744073709551616.0;
    if (std::isfinite(m_number) && std::trunc(m_number) == m_number) {
        if (m_number >= -kTwo63 && m_number < kTwo63)
            return QLatin1Char('n') + QString::number(qint64(m_number));
        if (m_number >= kTwo63 && m_number < kTwo64)
            return QLatin1Char('n') + QString::number(quint64(m_number));
    }
    // Any other fraction: its shortest form, one per double, and never plain
    // digits, so it cannot meet a whole number's identity.
    return QLatin1Char('n') + m_shown;
}

QString fraction_text(double number)
{
    if (std::isnan(number))
        return QStringLiteral("nan");
    if (std::isinf(number))
        return number < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // The shortest digits that read back as the same double, and their exponent.
    const QString sci = QString::number(std::fabs(number), 'e', QLocale::FloatingPointShortest);
    const int e = sci.indexOf(QLatin1Char('e'));
    QString digits = sci.left(e);
    digits.remove(QLatin1Char('.'));
    const int exponent = sci.mid(e + 1).toInt();

    QString out = number < 0 || (number == 0 && std::signbit(number)) ? QStringLiteral("-") : QString();
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const QString padded = digits.leftJustified(exponent + 1, QLatin1Char('0'));
            const QString whole = padded.left(exponent + 1);
            const QString rest = padded.mid(exponent + 1);
            out += whole + QLatin1Char('.') + (rest.isEmpty() ? QStringLiteral("0") : rest);
        } else {
            out += QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
        }
        return out;
    }
    // Very large or very small: one digit, the rest after the point, then the exponent.
    out += digits.left(1);
    if (digits.size() > 1)
        out += QLatin1Char('.') + digits.mid(1);
    out += QLatin1Char('e') + QLatin1Char(exponent < 0 ? '-' : '+') +
           QString::number(std::abs(exponent)).rightJustified(2, QLatin1Char('0'));
    return out;
}

} // namespace catalogue
