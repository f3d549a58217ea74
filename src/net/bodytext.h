#pragma once

#include <QByteArray>
#include <QString>

namespace net {

// Decodes an answer's body: the charset of the Content-Type header, else a
// byte-order mark, else an HTML <meta> charset, else UTF-8. GB2312 and GBK are
// read as their superset GB18030.
QString decode_body(const QByteArray &body, const QByteArray &contentType);

} // namespace net
