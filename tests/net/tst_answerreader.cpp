// Reading HTTP/1.1 answers out of a connection's bytes: every framing, fed
// whole and byte by byte, and the answers that are no answers.

#include "net/answerreader.h"

#include <QtTest>

using net::AnswerReader;

Q_DECLARE_METATYPE(AnswerReader::State)

class TestAnswerReader : public QObject
{
    Q_OBJECT

private slots:
    void framings_data();
    void framings();
    void leftoverAndLimits();
};

void TestAnswerReader::framings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("thenClosed"); // the peer closes after the bytes
    QTest::addColumn<AnswerReader::State>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("keepAlive");
    using S = AnswerReader::State;
    // clang-format off
    QTest::newRow("content length")      << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello") << false << S::Done << 200 << QByteArray("hello") << true;
    QTest::newRow("zero length")         << QByteArray("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n") << false << S::Done << 302 << QByteArray() << true;
    QTest::newRow("chunked")             << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: 1\r\n\r\n") << false << S::Done << 200 << QByteArray("hello world") << true;
    QTest::newRow("chunk size in capitals") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n") << false << S::Done << 200 << QByteArray("0123456789") << true;
    QTest::newRow("until the close")     << QByteArray("HTTP/1.1 200 OK\r\n\r\nall of it") << true << S::Done << 200 << QByteArray("all of it") << false;
    QTest::newRow("close asked for")     << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok") << false << S::Done << 200 << QByteArray("ok") << false;
    QTest::newRow("HTTP/1.0")            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok") << false << S::Done << 200 << QByteArray("ok") << false;
    QTest::newRow("HTTP/1.0 kept alive") << QByteArray("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok") << false << S::Done << 200 << QByteArray("ok") << true;
    QTest::newRow("interim answer first")<< QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\n!") << false << S::Done << 201 << QByteArray("!") << true;
    QTest::newRow("no content")          << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << S::Done << 204 << QByteArray() << true;
    QTest::newRow("bare line feeds")     << QByteArray("HTTP/1.1 500 Oops\nContent-Length: 3\n\nbad") << false << S::Done << 500 << QByteArray("bad") << true;
    QTest::newRow("cut short")           << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf") << true << S::Failed << 200 << QByteArray("half") << false;
    QTest::newRow("cut in a chunk")      << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc") << true << S::Failed << 200 << QByteArray("abc") << false;
    QTest::newRow("closed before a byte")<< QByteArray() << true << S::Failed << 0 << QByteArray() << false;
    QTest::newRow("not HTTP")            << QByteArray("\x16\x03\x01garbage\r\n\r\n", 14) << false << S::Failed << 0 << QByteArray() << false;
    QTest::newRow("bad status")          << QByteArray("HTTP/1.1 OK fine\r\n\r\n") << false << S::Failed << 0 << QByteArray() << false;
    QTest::newRow("bad length")          << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << false << S::Failed << 200 << QByteArray() << false;
    QTest::newRow("bad chunk size")      << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n") << false << S::Failed << 200 << QByteArray() << false;
    // clang-format on
}

void TestAnswerReader::framings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, thenClosed);
    QFETCH(AnswerReader::State, state);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, keepAlive);
    // Whole, and a byte at a time: the framing never depends on how bytes arrive.
    for (const bool bytewise : {false, true}) {
        AnswerReader reader(1024);
        if (bytewise) {
            for (const char c : bytes)
                reader.feed(QByteArray(1, c));
        } else {
            reader.feed(bytes);
        }
        if (thenClosed)
            reader.closed();
        QCOMPARE(reader.state(), state);
        if (state == AnswerReader::State::Done) {
            QCOMPARE(reader.status(), status);
            QCOMPARE(reader.body(), body);
            QCOMPARE(reader.keepAlive(), keepAlive);
        } else {
            QVERIFY(!reader.error().isEmpty());
            QVERIFY(!reader.keepAlive());
        }
    }
}

void TestAnswerReader::leftoverAndLimits()
{
    // Headers are found in any letter case, repeated ones all kept.
    AnswerReader a(1024);
    a.feed("HTTP/1.1 200 OK\r\nset-cookie: a=1\r\nSet-Cookie: b=2\r\nCONTENT-TYPE: text/html; charset=GBK\r\n"
           "Content-Length: 0\r\n\r\n");
    QCOMPARE(a.state(), AnswerReader::State::Done);
    QCOMPARE(a.headers("Set-Cookie"), (QList<QByteArray>{"a=1", "b=2"}));
    QCOMPARE(a.header("content-type"), QByteArray("text/html; charset=GBK"));
    QVERIFY(a.header("Location").isNull());

    // Too large, by its length or as it comes.
    AnswerReader declared(10);
    declared.feed("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n");
    QCOMPARE(declared.state(), AnswerReader::State::Failed);
    QVERIFY(declared.tooLarge());
    AnswerReader streamed(10);
    streamed.feed("HTTP/1.1 200 OK\r\n\r\n0123456789");
    QCOMPARE(streamed.state(), AnswerReader::State::Reading);
    streamed.feed("!");
    QCOMPARE(streamed.state(), AnswerReader::State::Failed);
    QVERIFY(streamed.tooLarge());
    AnswerReader chunks(10);
    chunks.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n6\r\n012345\r\n");
    QVERIFY(chunks.tooLarge());

    // A head that never ends is no answer.
    AnswerReader endless(10);
    endless.feed("HTTP/1.1 200 OK\r\n" + QByteArray(300 * 1024, 'x'));
    QCOMPARE(endless.state(), AnswerReader::State::Failed);

    // An answer to a HEAD request has no body, whatever its length says.
    AnswerReader head(1024, true);
    head.feed("HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n");
    QCOMPARE(head.state(), AnswerReader::State::Done);
    QVERIFY(head.body().isEmpty());
}

QTEST_GUILESS_MAIN(TestAnswerReader)
#include "tst_answerreader.moc"
