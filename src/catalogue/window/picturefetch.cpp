/*
 * Runs one picture download on its own thread: an HTTP GET with the platform's GUI time limit and
 * no cookies, decoding in the worker, then a single fetched signal carrying the construction
 * serial with either the image or a log line.
 */
#include "catalogue/window/picturefetch.h"

#include "net/httpclient.h"
#include "platform.h"
#include "platformanswer.h"

#include <QUrl>

PictureFetch::PictureFetch(quint64 serial, const QString &address) : QThread(nullptr), serial(serial), address(address)
{
}

void PictureFetch::run()
{
    // Made here, on the thread that uses it.
    net::HttpClient client(platform::gui_time_limit_ms());
    const net::Response answer = client.get(QUrl(address), CookieMap());
    // Checked after the request returns, so an interrupted fetch emits nothing and the window
    // never receives a stale result.
    if (isInterruptionRequested())
        return; // abandoned: nobody waits for this picture any more
    const platformanswer::Read<QImage> picture = platformanswer::read<QImage>(
        answer, platformanswer::Site::Picture, [](const net::Response &r) -> Result<QImage> {
            QImage image = QImage::fromData(r.body); // the format is told by the data
            if (image.isNull())
                return Failure(QStringLiteral("回应不是图片"));
            return image;
        });
    if (picture.ok()) {
        emit fetched(serial, *picture, QString());
        return;
    }
    const platformanswer::Trouble &trouble = picture.failure();
    emit fetched(serial, QImage(),
                 (trouble.kind == platformanswer::Kind::Unreadable ? QStringLiteral("商品图片无法显示：")
                                                                   : QStringLiteral("商品图片获取失败：")) +
                     trouble.message());
}
