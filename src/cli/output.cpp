/*
 * Writes a command's texts to the C streams as UTF-8 bytes and flushes after every write, so each
 * text appears at once, whatever the locale. Results go to standard output. Progress and failures
 * go to standard error: progress without its outer line breaks and only when enabled, a failure as
 * one line that is also kept for last_failure().
 */
#include "cli/output.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

namespace cli {

namespace {

void write(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString without_outer_breaks(const QString &text)
{
    int from = 0;
    int to = text.size();
    while (from < to && (text.at(from) == u'\n' || text.at(from) == u'\r'))
        ++from;
    while (to > from && (text.at(to - 1) == u'\n' || text.at(to - 1) == u'\r'))
        --to;
    return text.mid(from, to - from);
}

} // namespace

void Output::result(const QString &text) { write(stdout, text + QLatin1Char('\n')); }

void Output::raw(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void Output::progress(const QString &text)
{
    if (m_showProgress)
        write(stderr, without_outer_breaks(text) + QLatin1Char('\n'));
}

void Output::failure(const QString &text)
{
    m_lastFailure = one_line(text);
    write(stderr, m_lastFailure + QLatin1Char('\n'));
}

QString one_line(const QString &text)
{
    QString out;
    // Splits at every CR or LF and joins the trimmed pieces with no separator, so " a \r\n b "
    // gives "ab"; empty pieces add nothing.
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        out += line.trimmed();
    }
    return out;
}

} // namespace cli
