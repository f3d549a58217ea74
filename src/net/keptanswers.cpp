#include "net/keptanswers.h"

#include "net/httpclient.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextCodec>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace keptanswers {

const QString kFolder = QStringLiteral("answers");

namespace {

const QByteArray kRemoved = QByteArrayLiteral("<已去掉>");
// Cookie values shorter than this are flags and language codes ("1", "zh_CN"),
// never a session's secret; replacing them would garble the whole copy.
constexpr int kShortestSecret = 6;
// The cookies that name the member: the member's id, and the nickname (as
// text escaped "\u5f20\u4e09" or percent-encoded). A copy leaves them out
// however short they are, also as the text they stand for ("张三").
const char *const kMemberCookies[] = {"unb", "_nk_", "tracknick", "lgc"};

bool is_member_cookie(const QByteArray &name)
{
    for (const char *own : kMemberCookies) {
        if (name == own)
            return true;
    }
    return false;
}

char folded(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = folded(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// `digits` hex digits at `at`, or -1.
long hex_number(const QByteArray &text, int at, int digits)
{
    if (at + digits > text.size())
        return -1;
    long n = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = hex_value(text.at(at + i));
        if (d < 0)
            return -1;
        n = n * 16 + d;
    }
    return n;
}

void append_utf8(QByteArray *out, uint cp)
{
    const char32_t c = cp;
    *out += QString::fromUcs4(&c, 1).toUtf8();
}

// A text with "\uXXXX" escapes (as the nickname cookies write it) and
// percent-escapes undone, or an empty text when it holds neither.
QByteArray unescaped(const QByteArray &value)
{
    QByteArray percent = QByteArray::fromPercentEncoding(value);
    QByteArray out;
    bool changed = percent != value;
    for (int i = 0; i < percent.size(); ++i) {
        const long unit = percent.at(i) == '\\' && i + 1 < percent.size() && folded(percent.at(i + 1)) == 'u'
                              ? hex_number(percent, i + 2, 4)
                              : -1;
        if (unit < 0) {
            out += percent.at(i);
            continue;
        }
        QString text{QChar(ushort(unit))};
        i += 5;
        const long low = i + 1 < percent.size() && percent.at(i + 1) == '\\' ? hex_number(percent, i + 3, 4) : -1;
        if (QChar(ushort(unit)).isHighSurrogate() && low >= 0 && QChar(ushort(low)).isLowSurrogate()) {
            text += QChar(ushort(low));
            i += 6;
        }
        out += text.toUtf8();
        changed = true;
    }
    return changed ? out : QByteArray();
}

// One unit of a text at `at` as a page, an address or JSON may write a byte
// or a character: a percent-escape, a JSON or JavaScript escape, an HTML
// character reference, or a byte as it is. Sets the bytes it stands for and
// returns its length; 0 for a byte as it is.
int escape_at(const QByteArray &text, int at, QByteArray *bytes)
{
    const char c = text.at(at);
    bytes->clear();
    if (c == '%') {
        const long b = hex_number(text, at + 1, 2);
        if (b < 0)
            return 0;
        *bytes += char(b);
        return 3;
    }
    if (c == '\\' && at + 1 < text.size()) {
        const char next = text.at(at + 1);
        if (next == '/' || next == '"' || next == '\\' || next == '\'') {
            *bytes += next;
            return 2;
        }
        if (folded(next) == 'x') {
            const long b = hex_number(text, at + 2, 2);
            if (b < 0)
                return 0;
            append_utf8(bytes, uint(b));
            return 4;
        }
        if (next == 'u') {
            const long unit = hex_number(text, at + 2, 4);
            if (unit < 0)
                return 0;
            if (QChar(ushort(unit)).isHighSurrogate() && at + 11 < text.size() && text.at(at + 6) == '\\' &&
                text.at(at + 7) == 'u') {
                const long low = hex_number(text, at + 8, 4);
                if (low >= 0 && QChar(ushort(low)).isLowSurrogate()) {
                    append_utf8(bytes, QChar::surrogateToUcs4(ushort(unit), ushort(low)));
                    return 12;
                }
            }
            append_utf8(bytes, uint(unit));
            return 6;
        }
        return 0;
    }
    if (c == '&') {
        static const struct
        {
            const char *name;
            char byte;
        } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
        for (const auto &n : kNamed) {
            const int length = int(std::strlen(n.name));
            if (text.mid(at, length).toLower() == n.name) {
                *bytes += n.byte;
                return length;
            }
        }
        if (at + 2 < text.size() && text.at(at + 1) == '#') {
            const bool hex = folded(text.at(at + 2)) == 'x';
            int i = at + (hex ? 3 : 2);
            uint cp = 0;
            const int first = i;
            while (i < text.size() && i - first < 7 &&
                   (hex ? hex_value(text.at(i)) >= 0 : std::isdigit(uchar(text.at(i))))) {
                cp = cp * (hex ? 16 : 10) + uint(hex ? hex_value(text.at(i)) : text.at(i) - '0');
                ++i;
            }
            if (i > first && i < text.size() && text.at(i) == ';' && cp > 0 && cp <= 0x10ffff) {
                append_utf8(bytes, cp);
                return i + 1 - at;
            }
        }
    }
    return 0;
}

// Where a secret written in any of the ways a page may write it (as it is,
// JSON- or JavaScript-escaped, percent-encoded in either case, as HTML
// character references, ASCII letters in any case) ends when it begins at
// `at`; -1 when it does not begin there.
int match_end(const QByteArray &text, int at, const QByteArray &secret)
{
    // As it is, in any case.
    if (at + secret.size() <= text.size()) {
        int j = 0;
        while (j < secret.size() && folded(text.at(at + j)) == folded(secret.at(j)))
            ++j;
        if (j == secret.size())
            return at + j;
    }
    // Unit by unit, each escape taken for what it stands for.
    int pos = at, j = 0;
    QByteArray unit;
    while (j < secret.size()) {
        if (pos >= text.size())
            return -1;
        const int length = escape_at(text, pos, &unit);
        bool matched = false;
        if (length > 0 && j + unit.size() <= secret.size()) {
            matched = true;
            for (int k = 0; k < unit.size() && matched; ++k)
                matched = folded(unit.at(k)) == folded(secret.at(j + k));
            if (matched) {
                pos += length;
                j += unit.size();
            }
        }
        if (!matched) {
            const char c = text.at(pos);
            // A form's "+" stands for a blank.
            if (folded(c) != folded(secret.at(j)) && !(c == '+' && secret.at(j) == ' '))
                return -1;
            ++pos;
            ++j;
        }
    }
    return pos;
}

// The secrets a copy leaves out, by the first byte they begin with (ASCII
// letters in lower case), longest first.
struct Secrets
{
    QList<QByteArray> byFirst[256];
};

// The secrets of one call: the values of the cookies it sent and of those
// its answer set; the member's id and nickname whatever their length, and
// the text the nickname stands for; each also in GBK (pages of the platform
// may be) and base64. Escaped and encoded forms are matched as they are met.
Secrets secrets_of(const net::Response &answer)
{
    QList<QPair<QByteArray, QByteArray>> cookies;
    for (const QByteArray &pair : answer.cookies.split(';')) {
        const int eq = pair.indexOf('=');
        if (eq >= 0)
            cookies << qMakePair(pair.left(eq).trimmed(), pair.mid(eq + 1).trimmed());
    }
    for (const QNetworkCookie &c : net::set_cookies(answer))
        cookies << qMakePair(c.name(), c.value());
    QList<QByteArray> values;
    for (const auto &c : cookies) {
        const bool member = is_member_cookie(c.first);
        if (c.second.size() >= (member ? 2 : kShortestSecret))
            values << c.second;
        const QByteArray text = unescaped(c.second);
        if (member && text.size() >= 2)
            values << text;
        // A long piece of a value is a secret of its own: the gateway's token
        // is the part of _m_h5_tk before its "_".
        for (const QByteArray &piece : c.second.split('_')) {
            if (piece.size() >= 16 && piece != c.second)
                values << piece;
        }
    }
    Secrets out;
    QList<QByteArray> all;
    for (const QByteArray &v : values) {
        const QString text = QString::fromUtf8(v);
        if (text.toUtf8() == v) {
            static QTextCodec *const gbk = QTextCodec::codecForName("GB18030");
            const QByteArray local = gbk ? gbk->fromUnicode(text) : v;
            if (local != v)
                all << local;
        }
        if (v.size() >= kShortestSecret) {
            for (const auto option : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding})
                all << v.toBase64(option | QByteArray::OmitTrailingEquals);
        }
        all << v;
    }
    std::sort(all.begin(), all.end(), [](const QByteArray &a, const QByteArray &b) { return a.size() > b.size(); });
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (const QByteArray &v : all) {
        if (!v.isEmpty() && !out.byFirst[uchar(folded(v.at(0)))].contains(v))
            out.byFirst[uchar(folded(v.at(0)))] << v;
    }
    return out;
}

// `text` with every secret, in whatever form, replaced by kRemoved; at most
// `longest` bytes of it (never half of a replacement). `whole` says
// whether all of it fitted.
QByteArray scrubbed(const QByteArray &text, const Secrets &secrets, qint64 longest = kMaxFileBytes,
                    bool *whole = nullptr)
{
    QByteArray out;
    QByteArray unit;
    int at = 0, kept = 0; // bytes from `kept` to `at` are kept as they are
    while (at < text.size()) {
        // The secrets that may begin here: by the byte as it is, by what an
        // escape here stands for, by the blank a "+" stands for.
        const char c = text.at(at);
        const QList<QByteArray> *candidates[3] = {&secrets.byFirst[uchar(folded(c))], nullptr, nullptr};
        if (escape_at(text, at, &unit) > 0 && !unit.isEmpty())
            candidates[1] = &secrets.byFirst[uchar(folded(unit.at(0)))];
        if (c == '+')
            candidates[2] = &secrets.byFirst[uchar(' ')];
        int end = -1;
        for (const QList<QByteArray> *list : candidates) {
            if (!list)
                continue;
            for (const QByteArray &s : *list)
                end = qMax(end, match_end(text, at, s));
        }
        if (end > at) {
            if (out.size() + (at - kept) + kRemoved.size() > longest)
                break;
            out.append(text.constData() + kept, at - kept);
            out += kRemoved;
            at = kept = end;
        } else {
            if (out.size() + (at + 1 - kept) > longest)
                break;
            ++at; // kept as it is, with the bytes before it
        }
    }
    out.append(text.constData() + kept, at - kept);
    if (whole)
        *whole = at >= text.size();
    return out;
}

// Query parameters whose value is a signature or a token, whatever it is.
bool secret_parameter(const QString &name)
{
    const QString n = name.toLower();
    return n == QLatin1String("sign") || n.contains(QLatin1String("token")) || n.startsWith(QLatin1String("x5sec")) ||
           n.startsWith(QLatin1String("_m_h5_tk"));
}

// An address as a copy shows it: percent-encoded, one line, the values of
// signatures and tokens left out (the line is then scrubbed whole).
QByteArray shown_address(const QUrl &url)
{
    QUrl bare = url;
    bare.setQuery(QString());
    bare.setFragment(QString());
    QByteArray out = bare.toEncoded();
    if (!url.hasQuery())
        return out;
    QByteArrayList parts;
    for (const QByteArray &part : url.query(QUrl::FullyEncoded).toLatin1().split('&')) {
        const int eq = part.indexOf('=');
        const QString name = QUrl::fromPercentEncoding(eq >= 0 ? part.left(eq) : part);
        parts << (eq >= 0 && secret_parameter(name) ? part.left(eq + 1) + kRemoved : part);
    }
    return out + '?' + parts.join('&');
}

QByteArray header_line(const QPair<QByteArray, QByteArray> &field)
{
    QByteArray value = field.second;
    if (field.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0) {
        // Whatever its length: a cookie's value is the platform's to know.
        const int eq = value.indexOf('=');
        const int end = value.indexOf(';');
        if (eq >= 0 && (end < 0 || eq < end))
            value = value.left(eq + 1) + kRemoved + (end >= 0 ? value.mid(end) : QByteArray());
    }
    return field.first + ": " + value;
}

// The part of the path that names the call: the gateway's API, else the last step.
QString label_of(const QUrl &url)
{
    const QStringList steps = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString label =
        steps.size() >= 2 && steps.first() == QLatin1String("h5") ? steps.at(1) : steps.value(steps.size() - 1);
    label.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")));
    return label.left(40);
}

QString file_name(const net::Response &answer)
{
    static QAtomicInt counter;
    QString name =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
        QStringLiteral("-%1-%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1) + 1);
    const QString label = label_of(answer.url);
    if (!label.isEmpty())
        name += u'-' + label;
    return name + QStringLiteral(".txt");
}

const QRegularExpression &copy_name()
{
    static const QRegularExpression re(QStringLiteral(R"(^\d{8}-\d{6}-\d{3}-\d+-\d+(-[A-Za-z0-9._-]*)?\.txt$)"));
    return re;
}

// A folder for copies, owner-only whoever made it; empty, or why not. The
// program's own folder of copies is never a link: the copies would go, and
// the folder's permissions and pruning apply, wherever it points.
QString owner_only_folder(const QString &folder, bool own)
{
    const QFileInfo info(folder);
    if (own && info.isSymLink())
        return QStringLiteral("“%1”是一个符号链接，不会写入它指向的地方，请把它换成文件夹").arg(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral("“%1”不是文件夹").arg(folder);
    if (!info.exists() && !QDir().mkpath(folder))
        return QStringLiteral("无法建立文件夹“%1”").arg(folder);
    if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return QStringLiteral("无法把文件夹“%1”设为仅本人可用").arg(folder);
    return {};
}

Kept write_copy(const QString &folder, bool own, const net::Response &answer, const QString &why)
{
    Kept out;
    out.error = owner_only_folder(folder, own);
    if (!out.error.isEmpty())
        return out;
    const QString path = QDir(folder).filePath(file_name(answer));
    QSaveFile file(path);
    // Owner-only before a byte goes in.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(copy_text(answer, why)) < 0 || !file.commit()) {
        out.error = QStringLiteral("无法写入“%1”").arg(path);
        return out;
    }
    out.path = path;
    return out;
}

struct Copying
{
    QMutex lock;
    QString folder;
};

Copying &copying()
{
    static Copying c;
    return c;
}

} // namespace

QByteArray copy_text(const net::Response &answer, const QString &why)
{
    const Secrets secrets = secrets_of(answer);
    // Each line whole, as it will be read: a secret may lie anywhere in an
    // address (its path, a parameter's name or value, across a "&"), in a
    // header field's name or value, or in a form.
    QByteArrayList lines{
        "Quorbel 保存的平台回应（cookie 的值、签名和令牌已去掉；报告问题时可以附上这个文件）",
        "时间：" + QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8(),
        "原因：" + why.toUtf8(),
        "请求：" + answer.method + ' ' + shown_address(answer.url),
    };
    if (!answer.form.isEmpty())
        lines << "表单：" + net::form_body(answer.form);
    for (const QUrl &hop : answer.hops)
        lines << "重定向到：" + shown_address(hop);
    lines << "回应：HTTP " + QByteArray::number(answer.status);
    for (const auto &field : answer.headers)
        lines << header_line(field);
    QByteArray head;
    for (const QByteArray &line : lines)
        head += scrubbed(line, secrets) + '\n';

    const qint64 room = kMaxFileBytes - head.size() - 200;
    if (room <= 0)
        return head.left(int(kMaxFileBytes));
    bool whole = false;
    const QByteArray body = scrubbed(answer.body, secrets, room, &whole);
    if (whole)
        return head + QStringLiteral("\n回应内容（%1 字节）：\n").arg(body.size()).toUtf8() + body;
    return head +
           QStringLiteral("\n回应内容（%1 字节，只保存了前 %2 字节）：\n")
               .arg(answer.body.size())
               .arg(body.size())
               .toUtf8() +
           body;
}

Kept keep(const net::Response &answer, const QString &why)
{
    const Kept kept = write_copy(kFolder, true, answer, why);
    if (kept.path.isEmpty())
        return kept;
    // The newest copies stay; names begin with the time, so they sort by age.
    QStringList copies = QDir(kFolder).entryList(QDir::Files, QDir::Name);
    copies.erase(std::remove_if(copies.begin(), copies.end(),
                                [](const QString &name) { return !copy_name().match(name).hasMatch(); }),
                 copies.end());
    for (int i = 0; i + kMaxKept < copies.size(); ++i)
        QFile::remove(QDir(kFolder).filePath(copies.at(i)));
    return kept;
}

QString note(const Kept &kept)
{
    if (kept.path.isEmpty())
        return QStringLiteral("（回应未能保存：%1）").arg(kept.error);
    return QStringLiteral("（回应已保存到 %1，报告问题时请附上）").arg(kept.path);
}

bool copy_every_answer_to(const QString &folder, QString *error)
{
    if (!folder.isEmpty()) {
        const QString problem = owner_only_folder(folder, false);
        if (!problem.isEmpty()) {
            if (error)
                *error = QStringLiteral("无法保存回应：%1，请检查 --save-answers").arg(problem);
            return false;
        }
    }
    QMutexLocker locker(&copying().lock);
    copying().folder = folder;
    return true;
}

void copy_if_asked(const net::Response &answer)
{
    QString folder;
    {
        QMutexLocker locker(&copying().lock);
        folder = copying().folder;
    }
    if (!folder.isEmpty())
        write_copy(folder, false, answer, QStringLiteral("按 --save-answers 保存的每一个回应"));
}

} // namespace keptanswers
