#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace net {

// Reads one HTTP/1.1 answer out of the bytes of a connection as they arrive:
// the status line, the headers, and a body framed by Content-Length, by
// chunks, or by the end of the connection. Interim answers 100 and 103 are
// skipped. Widget- and socket-free, so every framing can be tried byte by byte.
//
// The framing is strict: whatever could be read in two ways (two lengths, a
// length beside chunks, a folded header line, a head whose lines end in two
// ways, bytes where a chunk's end belongs) fails the answer rather than be
// guessed at, since a guess is how one call's answer ends up read as another's.
// Every part has a cap, and every byte is looked at once however the bytes
// arrive, so the work per byte is bounded whatever a server sends.
class AnswerReader
{
public:
    enum class State { Reading, Done, Failed };
    // How the connection ended: closed in order by the server (for TLS, with
    // its close_notify), or cut (a reset, or a TCP close the TLS layer never
    // announced), which may have dropped the end of the answer.
    enum class End { Orderly, Cut };
    // How the body is framed; Unknown until the head has been read.
    enum class Framing { Unknown, Bodiless, Length, Chunked, UntilClose };

    static constexpr int kMaxHead = 64 * 1024;     // status lines and headers, interim answers included
    static constexpr int kMaxLine = 1024;          // one chunk-size line
    static constexpr int kMaxTrailers = 64 * 1024; // the fields after the last chunk

    // `limit`: the largest body taken; more fails the answer (tooLarge()).
    // `bodiless`: the answer to a HEAD request, which has no body.
    explicit AnswerReader(qint64 limit, bool bodiless = false);

    // More bytes of the connection. A byte past the end of the answer means
    // the connection can no longer be trusted to start the next answer.
    State feed(const char *data, qint64 size);
    State feed(const QByteArray &bytes) { return feed(bytes.constData(), bytes.size()); }
    // The connection ended.
    State closed(End how);

    State state() const { return m_state; }
    bool started() const { return m_started; } // any byte came
    bool tooLarge() const { return m_tooLarge; }
    QString error() const { return m_error; } // when Failed, one line of Chinese

    int status() const { return m_status; }
    QByteArray header(const QByteArray &name) const; // the first of that name, any letter case
    QList<QByteArray> headers(const QByteArray &name) const;
    // Every header field of the answer, in the order received.
    const QList<QPair<QByteArray, QByteArray>> &fields() const { return m_headers; }
    const QByteArray &body() const { return m_body; }
    Framing framing() const { return m_framing; }
    // Whether the connection may carry another request after this answer: it
    // ended exactly where its framing says, nothing came after it, and the
    // server keeps the connection open.
    bool keepAlive() const { return m_keepAlive; }
    bool overrun() const { return m_overrun; } // bytes came after the end of the answer

private:
    enum class Part { Status, Headers, Body, ChunkSize, ChunkData, ChunkEnd, Trailers, UntilClose };

    State fail(const QString &error);
    State too_large();
    bool take_line(const char *&p, const char *end, qint64 cap, bool headCap);
    bool status_line();
    int field_line(bool keep);
    bool begin_body();
    bool chunk_size();
    bool take_body(const char *&p, const char *end);

    qint64 m_limit;
    bool m_bodiless;
    Part m_part = Part::Status;
    State m_state = State::Reading;
    Framing m_framing = Framing::Unknown;
    bool m_started = false;
    bool m_tooLarge = false;
    bool m_overrun = false;
    QString m_error;

    QByteArray m_line;      // the line being read, without its line feed
    qint64 m_used = 0;      // bytes of the head (or the trailers) read so far
    bool m_crlf = true;     // the lines of this head end in CR LF (else in a bare LF)
    bool m_interim = false; // the head being read is an interim answer's
    int m_endSeen = 0;      // bytes of a chunk's closing line break seen

    bool m_http10 = false;
    int m_status = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    qint64 m_left = 0; // of the body or the chunk
    bool m_keepAlive = false;
};

} // namespace net
