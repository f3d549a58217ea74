#include "net/cookieheader.h"

#include <QNetworkCookie>
#include <QSet>

#include <algorithm>

namespace net {

bool cookie_can_travel(const QString &name, const QString &value)
{
    if (name.isEmpty() || !name.isValidUtf16() || !value.isValidUtf16())
        return false;
    const auto bad = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f || c == u';'; };
    for (QChar c : name) {
        if (bad(c) || c == u'=' || c == u' ')
            return false;
    }
    for (QChar c : value) {
        if (bad(c))
            return false;
    }
    return true;
}

namespace {

using CookiePair = QPair<QString, QString>;

// Names, each once, in the order first met; a whole browser's export may
// bring thousands.
class Names
{
public:
    explicit Names(QStringList *out) : m_out(out)
    {
        if (out)
            m_seen = QSet<QString>(out->begin(), out->end()); // named by an earlier hop of the call
    }
    void add(const QString &name)
    {
        if (m_out && !m_seen.contains(name)) {
            m_seen.insert(name);
            m_out->append(name);
        }
    }

private:
    QStringList *m_out;
    QSet<QString> m_seen;
};

// The Cookie header for one call, as cookie_header() says. A cookie larger
// than a browser keeps is a tracker's or a broken one; beyond the number a
// browser keeps, the largest go first: the session and the platform's tokens
// are short ids, the large ones are trackers' records. `sent`, when given,
// gets whether each cookie goes.
QByteArray choose_cookies(const QVector<CookiePair> &cookies, CookiePriority priority, QStringList *skipped,
                          QStringList *overLimit, QVector<bool> *sent)
{
    const int n = cookies.size();
    Names unsendable(skipped);
    Names over(overLimit);
    QVector<QByteArray> pairs(n); // "name=value" of each that may go
    QVector<bool> send(n, false);
    QVector<int> others; // those that may be left out, by position
    int going = 0;
    for (int i = 0; i < n; ++i) {
        const CookiePair &c = cookies.at(i);
        if (!cookie_can_travel(c.first, c.second)) {
            unsendable.add(c.first);
            continue;
        }
        pairs[i] = c.first.toUtf8() + '=' + c.second.toUtf8();
        if (priority && priority(c.first)) {
            send[i] = true;
            ++going;
        } else if (pairs.at(i).size() - 1 > kMaxCookieBytes) {
            over.add(c.first);
        } else {
            send[i] = true;
            ++going;
            others.append(i);
        }
    }
    if (going > kMaxCookiesPerSite) {
        // Largest first; of two as large, the later in the file.
        std::sort(others.begin(), others.end(), [&](int a, int b) {
            const int sa = pairs.at(a).size();
            const int sb = pairs.at(b).size();
            return sa != sb ? sa > sb : a > b;
        });
        for (int k = 0; k < others.size() && going > kMaxCookiesPerSite; ++k, --going) {
            send[others.at(k)] = false;
            over.add(cookies.at(others.at(k)).first);
        }
    }
    QByteArray header;
    for (int i = 0; i < n; ++i) {
        if (!send.at(i))
            continue;
        if (!header.isEmpty())
            header += "; ";
        header += pairs.at(i);
    }
    if (sent)
        *sent = send;
    return header;
}

} // namespace

QByteArray series_cookie_header(const QList<QNetworkCookie> &jar, CookiePriority priority, QStringList *skipped,
                                QStringList *overLimit)
{
    QVector<CookiePair> cookies;
    cookies.reserve(jar.size());
    QStringList notUtf8;
    for (const QNetworkCookie &c : jar) {
        // Bytes that are not UTF-8 would not go back as they came.
        const QString name = QString::fromUtf8(c.name());
        const QString value = QString::fromUtf8(c.value());
        if (name.toUtf8() != c.name() || value.toUtf8() != c.value())
            notUtf8 << name;
        else
            cookies.append({name, value});
    }
    QStringList unsendable;
    const QByteArray header = choose_cookies(cookies, priority, &unsendable, overLimit, nullptr);
    if (skipped) {
        Names names(skipped);
        for (const QString &name : notUtf8 + unsendable)
            names.add(name);
    }
    return header;
}

QByteArray cookie_header(const CookieMap &cookies, CookiePriority priority, QStringList *skipped,
                         QStringList *overLimit, QVector<bool> *sent)
{
    return choose_cookies(cookies.entries(), priority, skipped, overLimit, sent);
}

} // namespace net
