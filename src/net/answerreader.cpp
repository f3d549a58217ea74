#include "net/answerreader.h"

#include <cstring>
#include <utility>

namespace net {

namespace {

QString not_http() { return QStringLiteral("回应不是 HTTP 格式"); }
QString malformed() { return QStringLiteral("回应格式错误"); }
QString head_too_large() { return QStringLiteral("回应头过大"); }

constexpr char kPrefix[] = "HTTP/";
constexpr int kPrefixSize = 5;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A character of a field name (a "token").
bool is_name_char(char c)
{
    const auto u = uchar(c);
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
        return true;
    return u != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// A byte of a field value or a reason phrase: no control character but the tab.
bool is_value_char(char c)
{
    const auto u = uchar(c);
    return u == '\t' || (u >= 0x20 && u != 0x7f);
}

bool all_of(const QByteArray &bytes, bool (*ok)(char))
{
    for (const char c : bytes) {
        if (!ok(c))
            return false;
    }
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

QByteArray trimmed_blanks(const QByteArray &bytes)
{
    int from = 0;
    int to = bytes.size();
    while (from < to && is_blank(bytes.at(from)))
        ++from;
    while (to > from && is_blank(bytes.at(to - 1)))
        --to;
    return bytes.mid(from, to - from);
}

// The comma-separated elements of every value given, blanks trimmed.
QList<QByteArray> elements(const QList<QByteArray> &values)
{
    QList<QByteArray> out;
    for (const QByteArray &value : values) {
        for (const QByteArray &part : value.split(','))
            out.append(trimmed_blanks(part));
    }
    return out;
}

} // namespace

AnswerReader::AnswerReader(qint64 limit, bool bodiless) : m_limit(limit), m_bodiless(bodiless) {}

AnswerReader::State AnswerReader::fail(const QString &error)
{
    m_state = State::Failed;
    m_error = error;
    m_keepAlive = false;
    return m_state;
}

AnswerReader::State AnswerReader::too_large()
{
    m_tooLarge = true;
    return fail(QStringLiteral("回应过大"));
}

QByteArray AnswerReader::header(const QByteArray &name) const
{
    for (const auto &h : m_headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

QList<QByteArray> AnswerReader::headers(const QByteArray &name) const
{
    QList<QByteArray> out;
    for (const auto &h : m_headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            out << h.second;
    }
    return out;
}

AnswerReader::State AnswerReader::closed(End how)
{
    if (m_state == State::Done)
        m_keepAlive = false;
    if (m_state != State::Reading)
        return m_state;
    // Only a close the server made on purpose says that an answer framed by
    // the close is whole; a reset may have dropped its end.
    if (m_part == Part::UntilClose && how == End::Orderly) {
        m_state = State::Done;
        m_keepAlive = false;
        return m_state;
    }
    return fail(QStringLiteral("连接被服务器中断"));
}

// Takes the bytes of a line, up to its line feed; true when the line is whole
// (in m_line, without the line feed). The line, with what came before it
// (m_used), must stay within `cap`.
bool AnswerReader::take_line(const char *&p, const char *end, qint64 cap, bool headCap)
{
    const auto *lf = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
    const char *stop = lf ? lf : end;
    if (m_used + m_line.size() + (stop - p) + (lf ? 1 : 0) > cap) {
        fail(headCap ? head_too_large() : malformed());
        return false;
    }
    m_line.append(p, int(stop - p));
    p = lf ? lf + 1 : end;
    if (lf)
        m_used += m_line.size() + 1;
    return lf != nullptr;
}

// "HTTP/1.1 200 OK", its line break telling how every line of the head ends.
bool AnswerReader::status_line()
{
    QByteArray line;
    std::swap(line, m_line);
    m_crlf = line.endsWith('\r');
    if (m_crlf)
        line.chop(1);
    if (!line.startsWith(kPrefix)) {
        fail(line.isEmpty() ? malformed() : not_http());
        return false;
    }
    const bool shaped = line.size() >= 12 && line.startsWith("HTTP/1.") && is_digit(line.at(7)) && line.at(8) == ' ' &&
                        is_digit(line.at(9)) && is_digit(line.at(10)) && is_digit(line.at(11)) &&
                        (line.size() == 12 || line.at(12) == ' ') && all_of(line.mid(12), is_value_char);
    const int status = shaped ? line.mid(9, 3).toInt() : 0;
    if (status < 100 || status > 599) {
        fail(malformed());
        return false;
    }
    if (status < 200) {
        // 100 and 103 come before the answer; any other (a 101 switching to
        // another protocol, a 102) is nothing this client asked for.
        if (status != 100 && status != 103) {
            fail(malformed());
            return false;
        }
        m_interim = true;
    } else {
        m_interim = false;
        m_status = status;
        m_http10 = line.at(7) == '0';
    }
    m_part = Part::Headers;
    return true;
}

// One header or trailer line: 1 a field, 0 the blank line that ends them,
// -1 a line that is neither (the answer has failed).
int AnswerReader::field_line(bool keep)
{
    QByteArray line;
    std::swap(line, m_line);
    if (m_crlf != line.endsWith('\r')) {
        fail(malformed());
        return -1;
    }
    if (m_crlf)
        line.chop(1);
    if (line.isEmpty())
        return 0;
    // A line that starts with a blank continues the one before it (obsolete
    // folding): it is refused, as a field read in two ways.
    const int colon = line.indexOf(':');
    const QByteArray name = line.left(colon);
    const QByteArray value = trimmed_blanks(line.mid(colon + 1));
    if (colon <= 0 || !all_of(name, is_name_char) || !all_of(value, is_value_char)) {
        fail(malformed());
        return -1;
    }
    if (keep)
        m_headers.append({name, value});
    return 1;
}

// The head is read: how the body is framed.
bool AnswerReader::begin_body()
{
    bool close = false;
    bool keepAlive = false;
    for (const QByteArray &token : elements(headers("Connection"))) {
        close = close || token.compare("close", Qt::CaseInsensitive) == 0;
        keepAlive = keepAlive || token.compare("keep-alive", Qt::CaseInsensitive) == 0;
    }
    m_keepAlive = m_http10 ? keepAlive && !close : !close;

    if (m_bodiless || m_status == 204 || m_status == 304) {
        m_framing = Framing::Bodiless;
        m_state = State::Done;
        return true;
    }
    const QList<QByteArray> codings = headers("Transfer-Encoding");
    const QList<QByteArray> lengths = headers("Content-Length");
    if (!codings.isEmpty()) {
        // Chunks and a length, or chunks in an HTTP/1.0 answer, can be read in
        // two ways; a coding other than "chunked" alone cannot be read at all.
        const QList<QByteArray> list = elements(codings);
        if (m_http10 || !lengths.isEmpty() || list.size() != 1 ||
            list.first().compare("chunked", Qt::CaseInsensitive) != 0) {
            fail(malformed());
            return false;
        }
        m_framing = Framing::Chunked;
        m_part = Part::ChunkSize;
        m_used = 0;
        return true;
    }
    if (!lengths.isEmpty()) {
        // Repeats of one length are one length; any two different ones, or a
        // sign, a blank or anything but decimal digits, are refused.
        QByteArray digits;
        for (const QByteArray &element : elements(lengths)) {
            if (element.isEmpty() || !all_of(element, is_digit)) {
                fail(malformed());
                return false;
            }
            int zeros = 0;
            while (zeros < element.size() - 1 && element.at(zeros) == '0')
                ++zeros;
            const QByteArray significant = element.mid(zeros);
            if (!digits.isNull() && significant != digits) {
                fail(malformed());
                return false;
            }
            digits = significant;
        }
        if (digits.size() > 18) {
            too_large();
            return false;
        }
        m_left = digits.toLongLong();
        if (m_left > m_limit) {
            too_large();
            return false;
        }
        m_framing = Framing::Length;
        if (m_left == 0) {
            m_state = State::Done;
            return true;
        }
        if (m_left <= 1024 * 1024)
            m_body.reserve(int(m_left));
        m_part = Part::Body;
        return true;
    }
    m_framing = Framing::UntilClose;
    m_keepAlive = false;
    m_part = Part::UntilClose;
    return true;
}

// "1a3f;name=value": the size of the next chunk, in hexadecimal.
bool AnswerReader::chunk_size()
{
    QByteArray line;
    std::swap(line, m_line);
    if (m_crlf != line.endsWith('\r')) {
        fail(malformed());
        return false;
    }
    if (m_crlf)
        line.chop(1);
    qint64 size = 0;
    bool huge = false;
    int i = 0;
    for (; i < line.size() && hex_value(line.at(i)) >= 0; ++i) {
        if (size > (m_limit >> 4))
            huge = true; // past any size taken; the digits are still checked
        else
            size = size * 16 + hex_value(line.at(i));
    }
    int j = i;
    while (j < line.size() && is_blank(line.at(j)))
        ++j;
    const bool extension = j < line.size() && line.at(j) == ';' && all_of(line.mid(j), is_value_char);
    if (i == 0 || (j < line.size() && !extension) || (j == line.size() && j != i)) {
        fail(malformed());
        return false;
    }
    if (huge || size > m_limit - m_body.size()) {
        too_large();
        return false;
    }
    if (size == 0) {
        m_part = Part::Trailers;
        m_used = 0;
    } else {
        m_left = size;
        m_part = Part::ChunkData;
    }
    return true;
}

bool AnswerReader::take_body(const char *&p, const char *end)
{
    if (m_part == Part::UntilClose) {
        if (m_body.size() + (end - p) > m_limit) {
            too_large();
            return false;
        }
        m_body.append(p, int(end - p));
        p = end;
        return true;
    }
    const qint64 n = qMin<qint64>(end - p, m_left);
    m_body.append(p, int(n));
    p += n;
    m_left -= n;
    if (m_left == 0) {
        if (m_part == Part::Body) {
            m_state = State::Done;
        } else {
            m_part = Part::ChunkEnd;
            m_endSeen = 0;
        }
    }
    return true;
}

AnswerReader::State AnswerReader::feed(const char *data, qint64 size)
{
    if (size <= 0 || m_state == State::Failed)
        return m_state;
    m_started = true;
    const char *p = data;
    const char *const end = data + size;
    while (p < end && m_state == State::Reading) {
        switch (m_part) {
        case Part::Status:
            // Its first bytes tell at once whether this is HTTP at all.
            while (m_line.size() < kPrefixSize && p < end && *p != '\n') {
                if (m_used + m_line.size() + 1 > kMaxHead)
                    return fail(head_too_large());
                if (*p != kPrefix[m_line.size()]) // a blank line before the status line is no answer either
                    return fail(m_line.isEmpty() && *p == '\r' ? malformed() : not_http());
                m_line.append(*p++);
            }
            if (p < end && take_line(p, end, kMaxHead, true))
                status_line();
            break;
        case Part::Headers:
            if (take_line(p, end, kMaxHead, true) && field_line(!m_interim) == 0) {
                if (m_interim)
                    m_part = Part::Status; // the real answer follows
                else
                    begin_body();
            }
            break;
        case Part::Body:
        case Part::ChunkData:
        case Part::UntilClose:
            take_body(p, end);
            break;
        case Part::ChunkSize:
            if (take_line(p, end, kMaxLine, false))
                chunk_size();
            break;
        case Part::ChunkEnd: {
            // Exactly the line break, right after the chunk's data.
            const char *const expected = m_crlf ? "\r\n" : "\n";
            const int length = m_crlf ? 2 : 1;
            while (m_endSeen < length && p < end) {
                if (*p++ != expected[m_endSeen++])
                    return fail(malformed());
            }
            if (m_endSeen == length) {
                m_part = Part::ChunkSize;
                m_used = 0;
            }
            break;
        }
        case Part::Trailers:
            if (take_line(p, end, kMaxTrailers, true) && field_line(false) == 0)
                m_state = State::Done;
            break;
        }
    }
    if (m_state == State::Done && p < end) {
        m_overrun = true;
        m_keepAlive = false;
    }
    return m_state;
}

} // namespace net
