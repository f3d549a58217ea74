#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace net {

// Reads one HTTP/1.1 answer out of the bytes of a connection as they arrive:
// the status line, the headers, and a body framed by Content-Length, by
// chunks, or by the end of the connection. Interim 1xx answers are skipped.
// Widget- and socket-free, so every framing can be tried byte by byte.
class AnswerReader
{
public:
    enum class State { Reading, Done, Failed };

    // `limit`: the largest body taken; more fails the answer (tooLarge()).
    explicit AnswerReader(qint64 limit, bool bodiless = false);

    // More bytes of the connection. Bytes past the end of the answer are left over.
    State feed(const QByteArray &bytes);
    // The peer closed the connection.
    State closed();

    State state() const { return m_state; }
    bool started() const { return m_started; } // any byte came
    bool tooLarge() const { return m_tooLarge; }
    QString error() const { return m_error; }   // when Failed, one line of Chinese

    int status() const { return m_status; }
    QByteArray header(const QByteArray &name) const; // the first of that name, any letter case
    QList<QByteArray> headers(const QByteArray &name) const;
    const QByteArray &body() const { return m_body; }
    // Whether the connection may carry another request after this answer.
    bool keepAlive() const { return m_keepAlive; }

private:
    enum class Part { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, UntilClose };

    State fail(const QString &error);
    State run();
    bool read_head();
    bool take_body(qint64 count);

    qint64 m_limit;
    bool m_bodiless;
    QByteArray m_in;
    Part m_part = Part::Head;
    State m_state = State::Reading;
    bool m_started = false;
    bool m_tooLarge = false;
    QString m_error;
    int m_status = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    qint64 m_left = 0; // of the body or the chunk
    bool m_keepAlive = false;
};

} // namespace net
