#include "catalogue/window/picturefetch.h"

#include "net/httpclient.h"
#include "platform.h"
#include "serverfault.h"

#include <QUrl>

PictureFetch::PictureFetch(quint64 serial, const QString &address) : QThread(nullptr), serial(serial), address(address)
{
}

void PictureFetch::run()
{
    // Made here, on the thread that uses it.
    net::HttpClient client(platform::gui_time_limit_ms());
    const net::Response answer = client.get(QUrl(address), CookieMap());
    if (isInterruptionRequested())
        return; // abandoned: nobody waits for this picture any more
    if (!answer.ok) {
        emit fetched(serial, QImage(), QStringLiteral("商品图片获取失败：%1").arg(answer.error));
        return;
    }
    if (serverfault::is_server_error(answer.status)) {
        emit fetched(serial, QImage(), QStringLiteral("商品图片获取失败：%1").arg(serverfault::cause(answer.status)));
        return;
    }
    const QImage picture = QImage::fromData(answer.body); // the format is told by the data
    if (picture.isNull()) {
        emit fetched(serial, QImage(), QStringLiteral("商品图片无法显示：回应不是图片"));
        return;
    }
    emit fetched(serial, picture, QString());
}
