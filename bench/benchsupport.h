#pragma once

// What the benchmarks against the platform simulator share.

#include "testsupport.h"

#include <QByteArray>
#include <QSslSocket>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Starts the simulator and points the program at it. The simulator prints its
// address line on the standard output it inherits: it gets /dev/null, so that
// only the tables go there.
inline bool start_simulator(Simulator &sim)
{
    QString error;
    std::fflush(stdout);
    const int savedOut = ::dup(1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 1);
    const bool started = sim.start(&error);
    ::dup2(savedOut, 1);
    ::close(savedOut);
    ::close(devNull);
    if (!started || !sim.become_platform(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// Reads the next answer from a kept-alive connection by its Content-Length
// (the simulator frames every answer so), the least a client can do; bytes of
// the next answer stay in `buffer`. False, said on standard error, when the
// connection fails or stays silent for 10 s.
inline bool read_answer(QSslSocket &socket, QByteArray &buffer, QByteArray *head, QByteArray *body)
{
    int headEnd = -1;
    qint64 length = -1;
    while (true) {
        if (headEnd < 0 && (headEnd = buffer.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray lower = buffer.left(headEnd).toLower();
            const int at = lower.indexOf("\r\ncontent-length:");
            length = at < 0 ? 0 : lower.mid(at + 17, lower.indexOf('\r', at + 17) - at - 17).trimmed().toLongLong();
        }
        if (headEnd >= 0 && buffer.size() >= headEnd + 4 + length)
            break;
        if (!socket.waitForReadyRead(10000)) {
            std::fprintf(stderr, "raw client: %s\n", qPrintable(socket.errorString()));
            return false;
        }
        buffer += socket.readAll();
    }
    *head = buffer.left(headEnd);
    *body = buffer.mid(headEnd + 4, int(length));
    buffer.remove(0, headEnd + 4 + int(length));
    return true;
}

} // namespace bench
