/*
 * Picks a text codec for an answer body and turns the bytes into a QString. decode_body tries the
 * Content-Type charset, then a byte-order mark, then a meta charset near the start of the page,
 * and falls back to UTF-8. Each named charset goes through codec_named, which trims, lowercases
 * and unquotes it, and maps the GBK family to GB18030.
 */
#include "net/bodytext.h"

#include <QRegularExpression>
#include <QTextCodec>

namespace net {

namespace {

QTextCodec *codec_named(QByteArray name)
{
    name = name.trimmed().toLower();
    // A quoted name such as "utf-8" in quotes loses its quotes; the size check keeps a lone quote
    // character, which both starts and ends with a quote, from being cut.
    if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2)
        name = name.mid(1, name.size() - 2);
    if (name.isEmpty())
        return nullptr;
    // The platform's pages say GBK or GB2312 and use characters of their superset.
    if (name == "gbk" || name == "gb2312" || name == "cp936" || name == "x-gbk" || name == "gb_2312-80")
        name = "GB18030";
    // An unknown name gives null, so decode_body moves on to the next source.
    return QTextCodec::codecForName(name);
}

QByteArray charset_of(const QByteArray &contentType)
{
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset="))
            return p.mid(8);
    }
    return {};
}

QTextCodec *codec_from_meta(const QByteArray &body)
{
    // Only the head of a page may declare its charset.
    static const QRegularExpression meta(QStringLiteral(R"(<meta[^>]*charset\s*=\s*["']?([A-Za-z0-9_\-:.]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    // fromLatin1 maps each byte to one character, so the pattern can run over bytes of any
    // encoding.
    const QRegularExpressionMatch m = meta.match(QString::fromLatin1(body.left(4096)));
    return m.hasMatch() ? codec_named(m.captured(1).toLatin1()) : nullptr;
}

} // namespace

QString decode_body(const QByteArray &body, const QByteArray &contentType)
{
    QTextCodec *codec = codec_named(charset_of(contentType));
    if (!codec)
        codec = QTextCodec::codecForUtfText(body, nullptr);
    if (!codec)
        codec = codec_from_meta(body);
    if (!codec)
        codec = QTextCodec::codecForName("UTF-8");
    return codec->toUnicode(body);
}

} // namespace net
