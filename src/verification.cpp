#include "verification.h"

#include "net/httpclient.h"
#include "net/site.h"

#include <QRegularExpression>
#include <QUrl>

namespace verification {

namespace {

// The marks the platform's verification addresses and pages carry.
const QLatin1String kMarks[] = {QLatin1String("_____tmd_____"), QLatin1String("x5sec"), QLatin1String("punish")};

// An address long enough to hold any verification page's parameters; a longer
// text is no address to show.
constexpr int kLongestAddress = 2048;

} // namespace

bool has_mark(const QString &text)
{
    for (const QLatin1String &mark : kMarks) {
        if (text.contains(mark, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString shown_address(const QString &address, const QUrl &calledUrl)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        !net::same_site(calledUrl, url))
        return {};
    // Percent-encoded: plain ASCII without blanks or line breaks, one line whatever came.
    const QString shown = QString::fromLatin1(url.toEncoded());
    return shown.size() <= kLongestAddress ? shown : QString();
}

std::optional<QString> redirected(const net::Response &answer)
{
    for (const QUrl &hop : answer.hops) {
        if (has_mark(hop.path()) || has_mark(hop.query()))
            return shown_address(QString::fromLatin1(hop.toEncoded()), answer.url);
    }
    return std::nullopt;
}

std::optional<QString> in_answer(const net::Response &answer)
{
    if (const std::optional<QString> address = redirected(answer))
        return address;
    if (!has_mark(answer.text))
        return std::nullopt;
    // An address of the page inside the answer, as JSON writes it ("\/" for "/") or plainly.
    static const QRegularExpression address(QStringLiteral(R"(https?:(?:\\?/){2}[^\s"'<>\\]+(?:\\/[^\s"'<>\\]*)*)"));
    for (QRegularExpressionMatchIterator it = address.globalMatch(answer.text); it.hasNext();) {
        QString found = it.next().captured(0);
        found.replace(QStringLiteral("\\/"), QStringLiteral("/"));
        if (has_mark(found)) {
            const QString shown = shown_address(found, answer.url);
            if (!shown.isEmpty())
                return shown;
        }
    }
    return QString();
}

} // namespace verification
