// The answer reader against whatever bytes a server may send. An input is
//   byte 0     how the connection ends (bits 0-1: not at all, in order, cut),
//              whether the answer is to a HEAD request (bit 2), and the body
//              limit (bits 3-5, one of kLimits);
//   bytes 1-4  the sizes of the pieces the bytes arrive in, taken in turn (n + 1);
//   the rest   the bytes of the connection.
// The same bytes are read whole, in those pieces and a byte at a time; the three
// readings must agree, and each must keep the reader's promises: a body never
// over the limit, a Failed answer never keeps the connection, a Done answer
// framed by Content-Length has exactly that many bytes.

#include "net/answerreader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using net::AnswerReader;

namespace {

constexpr qint64 kLimits[] = {0, 1, 10, 100, 1000, 4096, 65536, 32 * 1024 * 1024};
constexpr size_t kHeader = 5;

void require(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "answer reader: %s\n", what);
        std::abort();
    }
}

struct Reading
{
    AnswerReader::State state;
    int status;
    QByteArray body;
    QList<QByteArray> lengths;
    QList<QByteArray> cookies;
    AnswerReader::Framing framing;
    bool keepAlive;
    bool overrun;
    bool tooLarge;
    bool started;
    QString error;
};

// Feeds `bytes` in pieces of the sizes `piece` gives, checking the reader's
// promises after every piece.
template <typename Piece> Reading read(const QByteArray &bytes, qint64 limit, bool bodiless, int end, Piece piece)
{
    AnswerReader reader(limit, bodiless);
    for (int at = 0, i = 0; at < bytes.size(); ++i) {
        const int n = qMin(piece(i), bytes.size() - at);
        reader.feed(bytes.constData() + at, n);
        at += n;
        require(reader.body().size() <= limit, "body over the limit");
        require(reader.state() != AnswerReader::State::Failed || !reader.keepAlive(), "failed, yet kept alive");
    }
    if (end == 1)
        reader.closed(AnswerReader::End::Orderly);
    else if (end == 2)
        reader.closed(AnswerReader::End::Cut);
    require(reader.body().size() <= limit, "body over the limit");
    require(reader.state() != AnswerReader::State::Failed || !reader.keepAlive(), "failed, yet kept alive");
    require(reader.state() != AnswerReader::State::Failed || !reader.error().isEmpty(), "failed without a reason");
    return {reader.state(),
            reader.status(),
            reader.body(),
            reader.headers("Content-Length"),
            reader.headers("Set-Cookie"),
            reader.framing(),
            reader.keepAlive(),
            reader.overrun(),
            reader.tooLarge(),
            reader.started(),
            reader.error()};
}

void same(const Reading &a, const Reading &b)
{
    require(a.state == b.state, "state differs with the pieces");
    require(a.error == b.error, "reason differs with the pieces");
    require(a.tooLarge == b.tooLarge, "size verdict differs with the pieces");
    require(a.keepAlive == b.keepAlive, "keep-alive differs with the pieces");
    require(a.started == b.started, "start differs with the pieces");
    if (a.state == AnswerReader::State::Done) {
        require(a.status == b.status, "status differs with the pieces");
        require(a.body == b.body, "body differs with the pieces");
        require(a.lengths == b.lengths && a.cookies == b.cookies, "headers differ with the pieces");
        require(a.framing == b.framing, "framing differs with the pieces");
        require(a.overrun == b.overrun, "overrun differs with the pieces");
    }
}

// The length a Done answer framed by Content-Length declared, read apart from
// the reader: its first element, in decimal.
qint64 declared_length(const QList<QByteArray> &values)
{
    const QByteArray first = values.first().split(',').first().trimmed();
    qint64 n = 0;
    for (const char c : first) {
        require(c >= '0' && c <= '9', "a length taken that is no decimal number");
        n = n * 10 + (c - '0');
        require(n <= kLimits[7], "a length taken beyond every limit");
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kHeader)
        return 0;
    const int end = data[0] & 3;
    const bool bodiless = (data[0] & 4) != 0;
    const qint64 limit = kLimits[(data[0] >> 3) & 7];
    const uint8_t *pieces = data + 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data + kHeader), int(size - kHeader));

    const Reading whole = read(bytes, limit, bodiless, end, [&](int) { return qMax(1, int(bytes.size())); });
    const Reading chosen = read(bytes, limit, bodiless, end, [&](int i) { return int(pieces[i % 4]) + 1; });
    const Reading bytewise = read(bytes, limit, bodiless, end, [](int) { return 1; });
    same(whole, chosen);
    same(whole, bytewise);

    if (whole.state == AnswerReader::State::Done) {
        require(whole.status >= 200 && whole.status <= 599, "an answer with an interim or unknown status");
        require(!whole.keepAlive || !whole.overrun, "kept alive after bytes past the end");
        require(!whole.keepAlive || whole.framing != AnswerReader::Framing::UntilClose,
                "kept alive after a body framed by the close");
        if (whole.framing == AnswerReader::Framing::Length) {
            require(!whole.lengths.isEmpty(), "framed by a length never given");
            require(whole.body.size() == declared_length(whole.lengths), "body not of its declared length");
        }
        if (whole.framing == AnswerReader::Framing::Bodiless)
            require(whole.body.isEmpty(), "a bodiless answer with a body");
        if (whole.framing == AnswerReader::Framing::UntilClose)
            require(end == 1, "a body framed by the close taken without an orderly close");
    }
    return 0;
}
