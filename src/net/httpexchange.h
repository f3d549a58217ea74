#pragma once

#include "net/httpclient.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QNetworkCookie>
#include <QString>

class QSslSocket;

namespace net {

class AnswerReader;

// One request and its answer, without following a redirect.
struct Hop
{
    QString error;  // set when no answer came
    QString advice; // with some errors: what the user can do
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray location;
    QList<QNetworkCookie> setCookies;
    Headers fields;
};

// The whole request, head and body, to go out in one write: the method and
// target, Host, the client's default header fields unless the caller gave its
// own, the cookies, the caller's fields, and a POST's body.
QByteArray request_bytes(const QByteArray &method, const QUrl &url, const QByteArray &body, const Headers &headers,
                         const QByteArray &cookies);

// Whether anything has arrived on a connection: in the socket's buffers,
// decrypted or not, or still in the system's, where bytes wait until the
// event loop turns. Read without turning it, just before a request is written.
bool anything_arrived(QSslSocket &socket);

// Whether a socket error is the proxy's (its remedy is the proxy setting).
bool is_proxy_failure(QAbstractSocket::SocketError error);

// One HTTP/1.1 exchange on a TLS socket: the request written in one piece,
// its answer read whole, within one time limit, on the calling thread. Every
// step is one of the member functions below, run by the socket's signals and
// two timers inside one event loop; a worker asked to stop ends the exchange
// within 0.1 s. The socket is aborted after any answer that does not leave it
// fit for another request.
class Exchange
{
public:
    // `statedLimitMs` is the limit the user is told of when time runs out
    // (the whole call's, of which this exchange may have less).
    Exchange(QSslSocket &socket, QByteArray request, int timeLimitMs, int statedLimitMs);
    ~Exchange();
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    // Sends the request on the connection as it is (`reused`), or after
    // connecting to host and port, and reads the answer.
    Hop run(bool reused, const QString &host, quint16 port);
    // After run(): whether the answer ended exactly where its framing said and
    // left the connection open, with nothing unread, for another request.
    bool reusable() const { return m_reusable; }

private:
    enum class Stop { None, TimedOut, Interrupted };

    bool reading() const;
    void quit_when_done();
    void send();
    void take();
    void on_readable();
    void on_disconnected();
    void on_certificate_refused();
    void on_error(QAbstractSocket::SocketError error);
    void on_deadline();
    void on_interruption_check();
    Hop answer_taken();
    Hop failure();

    QSslSocket &m_socket;
    const QByteArray m_request;
    const int m_timeLimitMs;
    const int m_statedLimitMs;
    std::unique_ptr<AnswerReader> m_answer;
    const QDeadlineTimer m_limit;
    QEventLoop m_loop;
    Stop m_stop = Stop::None;
    bool m_failed = false;
    QAbstractSocket::SocketError m_failure = QAbstractSocket::UnknownSocketError;
    bool m_reusable = false;
};

} // namespace net
