#pragma once

#include "net/cookiemap.h"
#include "result.h"
#include "session/cookiefile.h"

#include <QVector>
#include <QWebEngineView>

class QNetworkCookie;

// A browser view that records, by name, every cookie the shared browser
// profile holds when the view is made and every cookie it stores afterwards,
// whatever page or view set it. Cookies the profile later removes stay recorded.
class MyWebEngineView : public QWebEngineView
{
    Q_OBJECT

public:
    explicit MyWebEngineView(QWidget *parent = nullptr);

    void onCookieAdd(const QNetworkCookie &cookie);

    // The recorded cookies as file records, in the order their names first came.
    QVector<CookieRecord> get_cookie() const;

    // Reads cookie.txt afresh, or says what is wrong with it. Touches no view:
    // any thread may call it.
    static Result<CookieMap> taobao_cookie();

    CookieMap cookies;
};
