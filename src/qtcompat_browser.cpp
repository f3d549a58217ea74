#include "qtcompat_browser.h"

#include <QCoreApplication>
#include <QWebEngineProfile>

namespace qtcompat {

QWebEngineProfile *browser_profile()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    return QWebEngineProfile::defaultProfile();
#else
    // Deleted with the application object, after the windows and their pages.
    static QWebEngineProfile *const profile = new QWebEngineProfile(QStringLiteral("Default"), qApp);
    return profile;
#endif
}

} // namespace qtcompat
