/*
 * Applies the Qt 5 settings that Qt 6 already has by default. Under Qt 6 each function does
 * nothing, so callers need no version checks of their own.
 */
#include "qtcompat.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTextCodec>

namespace qtcompat {

void scale_for_high_dpi()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
#endif
}

void take_local_text_as_utf8()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    const int mib = QTextCodec::codecForLocale()->mibEnum();
    // Only these two locale codecs are replaced; any other locale codec is kept.
    if (mib == 3 /* US-ASCII */ || mib == 4 /* ISO-8859-1 */)
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
#endif
}

void read_ini_as_utf8(QSettings &settings)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    settings.setIniCodec("UTF-8");
#else
    Q_UNUSED(settings)
#endif
}

} // namespace qtcompat
