#include "net/answerreader.h"

namespace net {

namespace {

// A head longer than this is no answer of a web server.
constexpr int kMaxHead = 256 * 1024;

QString not_http() { return QStringLiteral("回应不是 HTTP 格式"); }

} // namespace

AnswerReader::AnswerReader(qint64 limit, bool bodiless) : m_limit(limit), m_bodiless(bodiless) {}

AnswerReader::State AnswerReader::fail(const QString &error)
{
    m_state = State::Failed;
    m_error = error;
    m_keepAlive = false;
    return m_state;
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

AnswerReader::State AnswerReader::feed(const QByteArray &bytes)
{
    if (m_state != State::Reading)
        return m_state;
    if (!bytes.isEmpty())
        m_started = true;
    m_in += bytes;
    return run();
}

AnswerReader::State AnswerReader::closed()
{
    if (m_state != State::Reading)
        return m_state;
    if (m_part == Part::UntilClose) {
        m_state = State::Done;
        m_keepAlive = false;
        return m_state;
    }
    return fail(QStringLiteral("连接被服务器中断"));
}

bool AnswerReader::take_body(qint64 count)
{
    const qint64 n = qMin<qint64>(count, m_in.size());
    if (m_body.size() + n > m_limit) {
        m_tooLarge = true;
        fail(QStringLiteral("回应过大"));
        return false;
    }
    m_body += m_in.left(int(n));
    m_in.remove(0, int(n));
    m_left -= n;
    return true;
}

bool AnswerReader::read_head()
{
    int end = m_in.indexOf("\r\n\r\n");
    int skip = 4;
    if (end < 0) {
        end = m_in.indexOf("\n\n");
        skip = 2;
    }
    if (end < 0) {
        if (m_in.size() > kMaxHead || (m_in.size() >= 5 && !m_in.startsWith("HTTP/")))
            fail(not_http());
        return false;
    }
    const QList<QByteArray> lines = m_in.left(end).split('\n');
    m_in.remove(0, end + skip);
    const QByteArray statusLine = lines.first().trimmed();
    // "HTTP/1.1 200 OK"
    const QList<QByteArray> words = statusLine.split(' ');
    bool ok = false;
    const int status = words.size() >= 2 ? words.at(1).toInt(&ok) : 0;
    if (!statusLine.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
        fail(not_http());
        return false;
    }
    QList<QPair<QByteArray, QByteArray>> headers;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    if (status < 200)
        return true; // an interim answer; the real one follows
    m_status = status;
    m_headers = headers;

    const QByteArray connection = header("Connection").toLower();
    m_keepAlive = statusLine.startsWith("HTTP/1.0") ? connection.contains("keep-alive") : !connection.contains("close");
    if (m_bodiless || status == 204 || status == 304) {
        m_state = State::Done;
        return false;
    }
    if (header("Transfer-Encoding").toLower().contains("chunked")) {
        m_part = Part::ChunkSize;
        return true;
    }
    const QByteArray length = header("Content-Length");
    if (!length.isNull()) {
        bool valid = false;
        m_left = length.trimmed().toLongLong(&valid);
        if (!valid || m_left < 0) {
            fail(not_http());
            return false;
        }
        if (m_left > m_limit) {
            m_tooLarge = true;
            fail(QStringLiteral("回应过大"));
            return false;
        }
        m_part = Part::Body;
        return true;
    }
    m_part = Part::UntilClose;
    m_keepAlive = false;
    return true;
}

AnswerReader::State AnswerReader::run()
{
    while (m_state == State::Reading) {
        switch (m_part) {
        case Part::Head:
            if (!read_head())
                return m_state;
            break;
        case Part::Body:
            if (!take_body(m_left))
                return m_state;
            if (m_left > 0)
                return m_state;
            m_state = State::Done;
            return m_state;
        case Part::UntilClose:
            if (!take_body(m_in.size()))
                return m_state;
            return m_state;
        case Part::ChunkSize: {
            const int eol = m_in.indexOf('\n');
            if (eol < 0) {
                if (m_in.size() > 1024)
                    return fail(not_http());
                return m_state;
            }
            const QByteArray size = m_in.left(eol).split(';').first().trimmed();
            m_in.remove(0, eol + 1);
            bool valid = false;
            m_left = size.toLongLong(&valid, 16);
            if (!valid || m_left < 0)
                return fail(not_http());
            m_part = m_left == 0 ? Part::Trailers : Part::ChunkData;
            break;
        }
        case Part::ChunkData:
            if (!take_body(m_left))
                return m_state;
            if (m_left > 0)
                return m_state;
            m_part = Part::ChunkEnd;
            break;
        case Part::ChunkEnd: {
            const int eol = m_in.indexOf('\n');
            if (eol < 0)
                return m_state;
            m_in.remove(0, eol + 1);
            m_part = Part::ChunkSize;
            break;
        }
        case Part::Trailers: {
            const int eol = m_in.indexOf('\n');
            if (eol < 0) {
                if (m_in.size() > kMaxHead)
                    return fail(not_http());
                return m_state;
            }
            const bool last = m_in.left(eol).trimmed().isEmpty();
            m_in.remove(0, eol + 1);
            if (last)
                m_state = State::Done;
            break;
        }
        }
    }
    return m_state;
}

} // namespace net
