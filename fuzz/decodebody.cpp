// Decoding an answer's body by its charset, against any bytes and any
// Content-Type. The input is the header's value, a line feed, then the body
// (no line feed: no header, all body). Whatever the charset names, decoding
// ends, and the text is never much longer than the body: a body within the
// answer limit must not grow into gigabytes of text.

#include "net/bodytext.h"
#include "net/httpclient.h"
#include "require.h"

#include <cstdint>
#include <cstdio>

using fuzz::require;

// Qt prints a debug line for every charset name ICU lists but cannot open;
// millions of them would bury what the fuzzer says.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const int split = input.indexOf('\n');
    const QByteArray contentType = split < 0 ? QByteArray() : input.left(split);
    const QByteArray body = split < 0 ? input : input.mid(split + 1);
    const QString text = net::decode_body(body, contentType);
    require(text.size() <= 2 * body.size() + 2, "the text far longer than the body");
    // The same body declared by a byte-order mark or a <meta> tag alone.
    const QString undeclared = net::decode_body(body, QByteArray());
    require(undeclared.size() <= 2 * body.size() + 2, "the text far longer than the body");
    return 0;
}
