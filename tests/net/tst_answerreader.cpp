// Reading HTTP/1.1 answers out of a connection's bytes: every framing, fed
// whole, in pieces and byte by byte; the answers that are no answers, the
// ones that could be read in two ways, and the caps on every part.

#include "net/answerreader.h"

#include <QtTest>

using net::AnswerReader;

// Registers AnswerReader::State as a metatype so that QTest data columns can hold it and QFETCH
// can read it back. The addColumn and QFETCH calls below need this before they will compile.
Q_DECLARE_METATYPE(AnswerReader::State)

namespace {

// Nothing leaves the reader still waiting for bytes. Orderly and Cut make read() call closed()
// with the matching End, always after the last byte has been fed.
enum class Then { Nothing, Orderly, Cut }; // how the connection ends after the bytes

// One snapshot of every accessor the tests check, taken after a single read, so that each case
// compares state, status, body, keep-alive, error text and the too-large flag from one call.
struct Outcome
{
    AnswerReader::State state;
    int status;
    QByteArray body;
    bool keepAlive;
    QString error;
    bool tooLarge;
};

// Feeds bytes to a fresh reader in slices of piece bytes, then reports the close if one is asked
// for. For example, 10 bytes with piece 3 go in as 3, 3, 3 and 1, while piece 0 feeds all 10 at
// once. The limit is the body cap handed to the constructor.
Outcome read(const QByteArray &bytes, int piece, Then then, qint64 limit = 1024)
{
    AnswerReader reader(limit);
    // A piece of zero or less means the whole input in one feed. qMax keeps the step at least 1,
    // so the loop's increment is never zero.
    const int step = piece > 0 ? piece : qMax(1, bytes.size());
    for (int at = 0; at < bytes.size(); at += step)
        reader.feed(bytes.constData() + at, qMin(step, bytes.size() - at));
    if (then != Then::Nothing)
        reader.closed(then == Then::Orderly ? AnswerReader::End::Orderly : AnswerReader::End::Cut);
    // The accessors are read only after feeding and closing are both finished, so every field
    // shows the reader's final state.
    return {reader.state(), reader.status(), reader.body(), reader.keepAlive(), reader.error(), reader.tooLarge()};
}

// These texts are compared exactly with error(), so they must match the reader's messages
// character for character.
const QString kMalformed = QStringLiteral("回应格式错误");
const QString kNotHttp = QStringLiteral("回应不是 HTTP 格式");
const QString kCut = QStringLiteral("连接被服务器中断");
const QString kHeadTooLarge = QStringLiteral("回应头过大");
const QString kTooLarge = QStringLiteral("回应过大");

} // namespace

// Then is registered for the same reason as State, since it is also a data column.
Q_DECLARE_METATYPE(Then)

class TestAnswerReader : public QObject
{
    Q_OBJECT

private slots:
    // Each _data function fills the table that QTest runs its namesake once per row.
    void framings_data();
    void framings();
    void headersAndBodiless();
    void caps_data();
    void caps();
};

// Each row gives the bytes, how the connection ends, and the expected state, status, body,
// keep-alive and error. Status and body are checked only when the state is Done, and the error
// only when it is Failed. Keep-alive is always checked, which is why every Failed row expects
// false.
void TestAnswerReader::framings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Then>("then");
    QTest::addColumn<AnswerReader::State>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<QString>("error"); // when Failed
    using S = AnswerReader::State;
    const Then no = Then::Nothing;
    // A null QString, standing in the error column of rows that end Done, where it is never
    // compared.
    const QString ok;
    // clang-format off
    QTest::newRow("content length")      << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << no << S::Done << 200 << QByteArray("hello") << true << ok;
    QTest::newRow("zero length")         << QByteArray("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n") << no << S::Done << 302 << QByteArray() << true << ok;
    // Chunk extensions after ';' are skipped. The trailer after the zero chunk is read but never
    // reaches the body, and keep-alive stays true.
    QTest::newRow("chunked")             << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n") << no << S::Done << 200 << QByteArray("hello world") << true << ok;
    // Chunk sizes are hex in either letter case (A is ten bytes), and the coding name is matched
    // regardless of case.
    QTest::newRow("chunk size in capitals") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n") << no << S::Done << 200 << QByteArray("0123456789") << true << ok;
    // Blanks and a quoted value before the extension are allowed. The case further down, with a
    // blank after the size and no extension, shows that a bare trailing blank is not.
    QTest::newRow("chunk extension after blanks") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2 ;a=\"b\"\r\nok\r\n0\r\n\r\n") << no << S::Done << 200 << QByteArray("ok") << true << ok;
    // With neither a length nor chunks, the body runs until the close. An orderly close completes
    // it, but the connection is gone, so keep-alive is false. The next row shows that a cut
    // instead fails with kCut, since the body cannot be known whole.
    QTest::newRow("until an orderly close") << QByteArray("HTTP/1.1 200 OK\r\n\r\nall of it") << Then::Orderly << S::Done << 200 << QByteArray("all of it") << false << ok;
    QTest::newRow("until a cut")         << QByteArray("HTTP/1.1 200 OK\r\n\r\nall of it?") << Then::Cut << S::Failed << 0 << QByteArray() << false << kCut;
    // Connection tokens are matched case-insensitively, as whole items of a comma list. That is
    // why "closed" in the case after the next one does not count as close.
    QTest::newRow("close asked for")     << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok") << no << S::Done << 200 << QByteArray("ok") << false << ok;
    QTest::newRow("close among tokens")  << QByteArray("HTTP/1.1 200 OK\r\nConnection: Upgrade, CLOSE\r\nContent-Length: 2\r\n\r\nok") << no << S::Done << 200 << QByteArray("ok") << false << ok;
    QTest::newRow("a token that only holds close") << QByteArray("HTTP/1.1 200 OK\r\nConnection: closed\r\nContent-Length: 2\r\n\r\nok") << no << S::Done << 200 << QByteArray("ok") << true << ok;
    // HTTP/1.0 answers are not kept alive unless a Keep-Alive token asks for it.
    QTest::newRow("HTTP/1.0")            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok") << no << S::Done << 200 << QByteArray("ok") << false << ok;
    QTest::newRow("HTTP/1.0 kept alive") << QByteArray("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok") << no << S::Done << 200 << QByteArray("ok") << true << ok;
    // A 1xx interim answer is skipped, and status and body come from the final answer that follows
    // it.
    QTest::newRow("interim answer first")<< QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\n!") << no << S::Done << 201 << QByteArray("!") << true << ok;
    QTest::newRow("early hints first")   << QByteArray("HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n!") << no << S::Done << 200 << QByteArray("!") << true << ok;
    // A 204 has no body. In the next case, bytes after a 204 are not taken as a body; they only
    // clear keep-alive.
    QTest::newRow("no content")          << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << no << S::Done << 204 << QByteArray() << true << ok;
    QTest::newRow("no content, then a body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\nbody") << no << S::Done << 204 << QByteArray() << false << ok;
    // A 304 is bodiless whatever its Content-Length says, and keep-alive survives.
    QTest::newRow("not modified with a length") << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 99\r\n\r\n") << no << S::Done << 304 << QByteArray() << true << ok;
    // Bytes past a complete answer, whether a second answer or a stray line break, never join the
    // body. They do clear keep-alive, so the second answer is not read.
    QTest::newRow("two answers")         << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nb") << no << S::Done << 200 << QByteArray("a") << false << ok;
    QTest::newRow("length shorter than the body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokay") << no << S::Done << 200 << QByteArray("ok") << false << ok;
    QTest::newRow("a line break after the answer") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok\r\n") << no << S::Done << 200 << QByteArray("ok") << false << ok;
    // A cut that comes only after the answer is complete leaves it Done.
    QTest::newRow("closed after a whole answer") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << Then::Cut << S::Done << 200 << QByteArray("ok") << false << ok;
    // Bare line feeds are accepted as long as the whole head uses them. Body bytes are counted by
    // the length and left untouched, so CR LF inside the body is kept.
    QTest::newRow("bare line feeds")     << QByteArray("HTTP/1.1 500 Oops\nContent-Length: 3\n\nbad") << no << S::Done << 500 << QByteArray("bad") << true << ok;
    QTest::newRow("bare line feeds, CR LF in the body") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 8\n\nab\r\n\r\ncd") << no << S::Done << 200 << QByteArray("ab\r\n\r\ncd") << true << ok;
    QTest::newRow("bare line feeds, chunked") << QByteArray("HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n2\nok\n0\n\n") << no << S::Done << 200 << QByteArray("ok") << true << ok;
    // The reason phrase is optional.
    QTest::newRow("no reason phrase")    << QByteArray("HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n") << no << S::Done << 200 << QByteArray() << true << ok;
    // Repeated lengths are accepted when they are numerically equal, whether as separate headers
    // ("2" and "02") or as a comma list.
    QTest::newRow("one length twice")    << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 02\r\n\r\nok") << no << S::Done << 200 << QByteArray("ok") << true << ok;
    QTest::newRow("one length listed twice") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok") << no << S::Done << 200 << QByteArray("ok") << true << ok;

    // A close before the framing is complete fails with kCut whether it is orderly or a cut,
    // whether it comes in the head, in a body or in a chunk, or before any byte at all.
    QTest::newRow("cut short")           << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf") << Then::Cut << S::Failed << 0 << QByteArray() << false << kCut;
    QTest::newRow("closed in order, short") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf") << Then::Orderly << S::Failed << 0 << QByteArray() << false << kCut;
    QTest::newRow("cut in a chunk")      << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc") << Then::Orderly << S::Failed << 0 << QByteArray() << false << kCut;
    QTest::newRow("closed in the head")  << QByteArray("HTTP/1.1 200 OK\r\nContent-") << Then::Orderly << S::Failed << 0 << QByteArray() << false << kCut;
    QTest::newRow("closed before a byte")<< QByteArray() << Then::Cut << S::Failed << 0 << QByteArray() << false << kCut;
    // The explicit size keeps the three escaped bytes plus "garbage" and the two line breaks, 3 +
    // 7 + 4 = 14. Bytes that do not open like HTTP get kNotHttp, as does a leading blank further
    // down. A leading CR LF or LF is kMalformed instead.
    QTest::newRow("not HTTP")            << QByteArray("\x16\x03\x01garbage\r\n\r\n", 14) << no << S::Failed << 0 << QByteArray() << false << kNotHttp;
    // The status line needs a numeric code no higher than 599 and an HTTP/1.x version.
    QTest::newRow("bad status")          << QByteArray("HTTP/1.1 OK fine\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("status beyond 599")   << QByteArray("HTTP/1.1 600 What\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("HTTP/2 status line")  << QByteArray("HTTP/2 200 OK\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("blank line first")    << QByteArray("\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("line feed first")     << QByteArray("\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("blank before the status") << QByteArray(" HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kNotHttp;
    // Content-Length must be plain decimal digits. A sign, hex, an empty value and two different
    // values are all malformed.
    QTest::newRow("bad length")          << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("signed length")       << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\nok") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("hexadecimal length")  << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0x2\r\n\r\nok") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("empty length")        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: \r\n\r\nok") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("two lengths")         << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok!") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("two lengths listed")  << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2, 3\r\n\r\nok!") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    // Only a single chunked coding, on HTTP/1.1 and without a length, is accepted. Other codings,
    // chunked twice, or a length together with chunks are malformed.
    QTest::newRow("length and chunks")   << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("chunks in HTTP/1.0")  << QByteArray("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("coding not chunked")  << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxx") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("chunked twice")       << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    // A folded continuation line is rejected rather than joined to the line before it.
    QTest::newRow("folded header line")  << QByteArray("HTTP/1.1 200 OK\r\nX-Long: a\r\n Content-Length: 99\r\nContent-Length: 2\r\n\r\nok") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("blank before a colon")<< QByteArray("HTTP/1.1 200 OK\r\nContent-Length : 2\r\n\r\nok") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("line without a colon")<< QByteArray("HTTP/1.1 200 OK\r\nContent-Length 2\r\n\r\nok") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("bare CR in a value")  << QByteArray("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\rb=2\r\nContent-Length: 0\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    // The explicit size of 57 is the whole literal, so the NUL and the bytes after it stay in the
    // array instead of ending it.
    QTest::newRow("NUL in a value")      << QByteArray("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\0b\r\nContent-Length: 0\r\n\r\n", 57) << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    // Line ends must be consistent across the head. Mixing CR LF and bare LF in either order is
    // malformed.
    QTest::newRow("line ends mixed")     << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\n\r\nok") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("line ends mixed the other way") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\r\n\nok") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    // Unlike 100 and 103, interim codes 101 and 102 are not skipped; they fail as malformed.
    QTest::newRow("switching protocols") << QByteArray("HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("processing")          << QByteArray("HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    // Chunk-size lines take hex digits only: no sign, and no blank unless an extension follows.
    // The line end must match the head's style, and chunk data must be followed by a line break.
    QTest::newRow("bad chunk size")      << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("signed chunk size")   << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n-2\r\nok\r\n0\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("blank after a chunk size") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2 \r\nok\r\n0\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("chunk without its line break") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokXX\r\n0\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    QTest::newRow("chunk line ends mixed") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\nok\r\n0\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    // A chunk size with all 64 bits set is reported as kTooLarge, not kMalformed.
    QTest::newRow("chunk size beyond 64 bits") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n") << no << S::Failed << 0 << QByteArray() << false << kTooLarge;
    // Trailers follow the same no-folding rule as headers.
    QTest::newRow("folded trailer")      << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nA: 1\r\n 2\r\n\r\n") << no << S::Failed << 0 << QByteArray() << false << kMalformed;
    // clang-format on
}

// Runs every row at five slice sizes and expects the same outcome each time.
void TestAnswerReader::framings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Then, then);
    QFETCH(AnswerReader::State, state);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, keepAlive);
    QFETCH(QString, error);
    // Whole, in pieces, and a byte at a time: the framing never depends on how bytes arrive.
    for (const int piece : {0, 7, 3, 2, 1}) {
        const Outcome out = read(bytes, piece, then);
        QCOMPARE(out.state, state);
        QCOMPARE(out.keepAlive, keepAlive);
        if (state == AnswerReader::State::Done) {
            QCOMPARE(out.status, status);
            QCOMPARE(out.body, body);
        } else {
            QCOMPARE(out.error, error);
        }
    }
}

// Checks header lookup, the discarding of interim headers, HEAD answers, and bytes fed after the
// end.
void TestAnswerReader::headersAndBodiless()
{
    // Headers are found in any letter case, repeated ones all kept.
    AnswerReader a(1024);
    a.feed("HTTP/1.1 200 OK\r\nset-cookie: a=1\r\nSet-Cookie: b=2\r\nCONTENT-TYPE: text/html; charset=GBK\r\n"
           "Content-Length: 0\r\n\r\n");
    QCOMPARE(a.state(), AnswerReader::State::Done);
    // headers() returns every value for the name, in arrival order, whatever its letter case.
    QCOMPARE(a.headers("Set-Cookie"), (QList<QByteArray>{"a=1", "b=2"}));
    QCOMPARE(a.header("content-type"), QByteArray("text/html; charset=GBK"));
    // An absent header gives a null QByteArray, not merely an empty one.
    QVERIFY(a.header("Location").isNull());
    // Length framing is reported when Content-Length decides the body.
    QCOMPARE(a.framing(), AnswerReader::Framing::Length);

    // An interim answer's headers are not the answer's.
    AnswerReader interim(1024);
    interim.feed("HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    QCOMPARE(interim.state(), AnswerReader::State::Done);
    // The interim answer's Link header is gone once the final answer's head is read.
    QVERIFY(interim.header("Link").isNull());

    // An answer to a HEAD request has no body, whatever its length says.
    AnswerReader head(1024, true);
    head.feed("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n");
    QCOMPARE(head.state(), AnswerReader::State::Done);
    QCOMPARE(head.framing(), AnswerReader::Framing::Bodiless);
    QVERIFY(head.body().isEmpty());
    // Keep-alive survives because no body bytes were expected or sent.
    QVERIFY(head.keepAlive());

    // Whatever comes after the end, now or later, spoils the connection, not the answer.
    AnswerReader later(1024);
    later.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    QVERIFY(later.keepAlive());
    QVERIFY(!later.overrun());
    // Feeding after Done does not reopen the answer. The state and body stay as they were, but
    // overrun is set and keep-alive cleared.
    later.feed("\r\n");
    QCOMPARE(later.state(), AnswerReader::State::Done);
    QCOMPARE(later.body(), QByteArray("ok"));
    QVERIFY(later.overrun());
    QVERIFY(!later.keepAlive());
}

// Each row gives the bytes, the body limit, and the expected error. An empty error expects Done.
void TestAnswerReader::caps_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("error"); // empty: read whole
    const QByteArray ok("HTTP/1.1 200 OK\r\n");
    const QByteArray end("Content-Length: 0\r\n\r\n");
    const QByteArray chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    // A head of exactly the cap, and one byte more.
    const int fill = AnswerReader::kMaxHead - ok.size() - end.size() - int(qstrlen("X: \r\n"));
    QTest::newRow("head at the cap") << ok + "X: " + QByteArray(fill, 'x') + "\r\n" + end << qint64(10) << QString();
    QTest::newRow("head past the cap") << ok + "X: " + QByteArray(fill + 1, 'x') + "\r\n" + end << qint64(10)
                                       << kHeadTooLarge;
    // The cap is enforced while the head is still arriving. A single huge line, or a head that
    // never ends, fails without waiting for its end.
    QTest::newRow("a 300 KB header line")
        << ok + "X: " + QByteArray(300 * 1024, 'x') + "\r\n" + end << qint64(10) << kHeadTooLarge;
    QTest::newRow("a head that never ends") << ok + QByteArray(300 * 1024, 'x') << qint64(10) << kHeadTooLarge;
    QByteArray continues;
    // Each interim answer is 25 bytes, so 100,000 of them make 2.5 MB. The head cap is expected to
    // count across interim answers, each of which is small on its own.
    for (int i = 0; i < 100000; ++i)
        continues += "HTTP/1.1 100 Continue\r\n\r\n";
    QTest::newRow("100,000 interim answers") << continues + ok + end << qint64(10) << kHeadTooLarge;
    // left(250) keeps exactly ten interim answers, which are expected to fit under the cap.
    QTest::newRow("a few interim answers")
        << continues.left(10 * 25) + ok + "Content-Length: 2\r\n\r\nok" << qint64(10) << QString();
    // The limit caps the body. Exactly 10 bytes pass, while a length of 11 fails from the head
    // alone, before any body byte.
    QTest::newRow("body at the limit") << ok + "Content-Length: 10\r\n\r\n0123456789" << qint64(10) << QString();
    QTest::newRow("length past the limit") << ok + "Content-Length: 11\r\n\r\n" << qint64(10) << kTooLarge;
    // Three hundred nines overflow any integer and count as too large, not malformed. Leading
    // zeros in the next case leave the value at 2.
    QTest::newRow("length of 300 digits") << ok + "Content-Length: " + QByteArray(300, '9') + "\r\n\r\n"
                                          << qint64(10) << kTooLarge;
    QTest::newRow("length of 300 zeros") << ok + "Content-Length: " + QByteArray(300, '0') + "2\r\n\r\nok" << qint64(10)
                                         << QString();
    // The limit applies to the sum of the chunks: 6 + 4 = 10 passes, while 6 + 6 = 12 fails once
    // the second size is read.
    QTest::newRow("chunks at the limit") << chunked + "6\r\n012345\r\n4\r\n6789\r\n0\r\n\r\n"
                                         << qint64(10) << QString();
    QTest::newRow("chunks past the limit") << chunked + "6\r\n012345\r\n6\r\n012345\r\n" << qint64(10) << kTooLarge;
    // A thousand leading zeros still parse as a size of 2.
    QTest::newRow("chunk size of leading zeros") << chunked + QByteArray(1000, '0') + "2\r\nok\r\n0\r\n\r\n"
                                                 << qint64(10) << QString();
    // An overlong chunk-size line fails as malformed, not as too large.
    QTest::newRow("chunk-size line past the cap")
        << chunked + "2;" + QByteArray(AnswerReader::kMaxLine, 'x') + "\r\nok\r\n0\r\n\r\n"
        << qint64(10) << kMalformed;
    // Anything other than a line break after chunk data fails at once, without buffering the
    // 100,000 bytes.
    QTest::newRow("chunk data, then no line break")
        << chunked + "2\r\nok" + QByteArray(100000, 'x') << qint64(10) << kMalformed;
    // Trailers have their own cap and, when it is exceeded, report the head-too-large error.
    QTest::newRow("trailers past the cap")
        << chunked + "0\r\nX: " + QByteArray(AnswerReader::kMaxTrailers, 'x') + "\r\n\r\n"
        << qint64(10) << kHeadTooLarge;
    // A close-delimited body fails as soon as it exceeds the limit, with no close needed.
    QTest::newRow("until the close, past the limit") << ok + "\r\n" + QByteArray(11, 'x') << qint64(10) << kTooLarge;
}

// Feeds each row whole, in 4096-byte slices and byte by byte, and never reports a close. The
// too-large flag must be set exactly when the error is kTooLarge.
void TestAnswerReader::caps()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, limit);
    QFETCH(QString, error);
    for (const int piece : {0, 4096, 1}) {
        const Outcome out = read(bytes, piece, Then::Nothing, limit);
        if (error.isEmpty()) {
            QCOMPARE(out.state, AnswerReader::State::Done);
            QVERIFY(out.body.size() <= limit);
        } else {
            QCOMPARE(out.state, AnswerReader::State::Failed);
            QCOMPARE(out.error, error);
            QCOMPARE(out.tooLarge, error == kTooLarge);
        }
    }
}

// Generates main with a QCoreApplication, so the tests run without a GUI.
QTEST_GUILESS_MAIN(TestAnswerReader)
#include "tst_answerreader.moc"
