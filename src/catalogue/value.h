#pragma once

#include <QMetaType>
#include <QString>

namespace catalogue {

// One value of an offer exactly as the platform wrote it in JSON: a text, a
// whole number (kept to the last digit, ids beyond 2^53 included) or a
// fraction (a number written with a point or an exponent, 100.0 included).
// It becomes text only where it is shown or sent.
class Value
{
public:
    enum class Kind { Text, Whole, Fraction };

    Value() = default; // the empty text
    static Value text(const QString &text);
    static Value whole(qint64 number);
    static Value whole(quint64 number);
    static Value fraction(double number);

    Kind kind() const { return m_kind; }
    bool is_number() const { return m_kind != Kind::Text; }
    double number() const { return m_number; } // numbers only

    // The text form: a text as it is, a whole number in plain digits, a
    // fraction in the shortest form that reads back as the same double, with
    // at least one digit after the point (12.5, 100.0, 1e+16).
    const QString &shown() const { return m_shown; }

    // Equal as JSON values: a number equals a number of exactly the same value
    // (5 and 5.0; 9007199254740993 and 9007199254740992.0 differ, though they
    // are the same double), a text the same text; a number never equals a text.
    bool operator==(const Value &o) const { return identity() == o.identity(); }
    bool operator!=(const Value &o) const { return !(*this == o); }

    // The same for equal values, different otherwise: for looking values up.
    // Equality is defined by it, so the two can never disagree.
    QString identity() const;

private:
    static Value from_parts(Kind kind, double number, const QString &shown);

    Kind m_kind = Kind::Text;
    double m_number = 0;
    QString m_shown;
};

// The text form of a fraction, as above.
QString fraction_text(double number);

} // namespace catalogue

Q_DECLARE_METATYPE(catalogue::Value)
