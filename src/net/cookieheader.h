#pragma once

#include "net/cookiemap.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class QNetworkCookie;

namespace net {

// What a browser keeps of one site's cookies, and so the most one call sends:
// Chromium and Firefox keep at most 180 cookies of a site, each of at most
// 4096 bytes of name and value. More is no set a browser could have sent.
constexpr int kMaxCookiesPerSite = 180;
constexpr int kMaxCookieBytes = 4096;

// The cookies that always go, whatever the limits: those that carry a
// session, as the caller's site names them. None when null.
using CookiePriority = bool (*)(const QString &name);

// Whether a cookie's name and value can travel in a Cookie header as they are:
// no control characters, line breaks or ";", a name without "=" or blanks, and
// both writable as UTF-8 (no lone surrogate).
bool cookie_can_travel(const QString &name, const QString &value);

// The value of a Cookie header for `cookies`, as a browser would send them to
// one site. Names that cannot travel are left out and listed in `skipped`.
// Only where the rest exceed a browser's limits (kMaxCookiesPerSite,
// kMaxCookieBytes) are more left out, the least useful first, and listed in
// `overLimit`: a cookie larger than a browser keeps, then the largest of the
// others. The cookies `priority` names always go. What is sent keeps its order.
// `sent`, when given, gets whether each cookie goes.
QByteArray cookie_header(const CookieMap &cookies, CookiePriority priority, QStringList *skipped,
                         QStringList *overLimit = nullptr, QVector<bool> *sent = nullptr);

// The Cookie header of a series of calls: the cookies its jar holds for the
// address, as answers set them, under the same rules.
QByteArray series_cookie_header(const QList<QNetworkCookie> &jar, CookiePriority priority, QStringList *skipped,
                                QStringList *overLimit);

} // namespace net
