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
#include <QUrl>

#include <algorithm>

namespace keptanswers {

const QString kFolder = QStringLiteral("answers");

namespace {

const QByteArray kRemoved = QByteArrayLiteral("<已去掉>");
// Cookie values shorter than this are flags and language codes ("1", "zh_CN"),
// never a session's secret; replacing them would garble the whole copy.
constexpr int kShortestSecret = 6;

// The secrets of one call: the values of the cookies it sent and of those its
// answer set, each also as it looks percent-encoded, longest first.
QList<QByteArray> secrets_of(const net::Response &answer)
{
    QList<QByteArray> values;
    for (const QByteArray &pair : answer.cookies.split(';')) {
        const int eq = pair.indexOf('=');
        if (eq >= 0)
            values << pair.mid(eq + 1).trimmed();
    }
    for (const QNetworkCookie &c : net::set_cookies(answer))
        values << c.value();
    // A long piece of a value is a secret of its own: the gateway's token is
    // the part of _m_h5_tk before its "_".
    for (const QByteArray &v : QList<QByteArray>(values)) {
        for (const QByteArray &piece : v.split('_')) {
            if (piece.size() >= 16 && piece != v)
                values << piece;
        }
    }
    QList<QByteArray> out;
    for (const QByteArray &v : values) {
        if (v.size() < kShortestSecret)
            continue;
        out << v;
        const QByteArray encoded = QUrl::toPercentEncoding(QString::fromUtf8(v));
        if (encoded != v)
            out << encoded;
    }
    std::sort(out.begin(), out.end(), [](const QByteArray &a, const QByteArray &b) { return a.size() > b.size(); });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

QByteArray scrubbed(QByteArray bytes, const QList<QByteArray> &secrets)
{
    for (const QByteArray &s : secrets)
        bytes.replace(s, kRemoved);
    return bytes;
}

// Query parameters whose value is a signature or a token, whatever it is.
bool secret_parameter(const QString &name)
{
    const QString n = name.toLower();
    return n == QLatin1String("sign") || n.contains(QLatin1String("token")) || n.startsWith(QLatin1String("x5sec")) ||
           n.startsWith(QLatin1String("_m_h5_tk"));
}

// An address as a copy shows it: percent-encoded, one line, secrets left out.
QByteArray shown_address(const QUrl &url, const QList<QByteArray> &secrets)
{
    QUrl bare = url;
    bare.setQuery(QString());
    bare.setFragment(QString());
    QByteArray out = bare.toEncoded();
    if (!url.hasQuery())
        return scrubbed(out, secrets);
    QByteArrayList parts;
    for (const QByteArray &part : url.query(QUrl::FullyEncoded).toLatin1().split('&')) {
        const int eq = part.indexOf('=');
        const QString name = QUrl::fromPercentEncoding(eq >= 0 ? part.left(eq) : part);
        parts << (eq >= 0 && secret_parameter(name) ? part.left(eq + 1) + kRemoved : scrubbed(part, secrets));
    }
    return out + '?' + parts.join('&');
}

QByteArray header_line(const QPair<QByteArray, QByteArray> &field, const QList<QByteArray> &secrets)
{
    QByteArray value = field.second;
    if (field.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0) {
        // Whatever its length: a cookie's value is the platform's to know.
        const int eq = value.indexOf('=');
        const int end = value.indexOf(';');
        if (eq >= 0 && (end < 0 || eq < end))
            value = value.left(eq + 1) + kRemoved + (end >= 0 ? value.mid(end) : QByteArray());
    }
    return field.first + ": " + scrubbed(value, secrets) + '\n';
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

// A folder for copies, owner-only whoever made it; empty, or why not.
QString owner_only_folder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return QStringLiteral("“%1”不是文件夹").arg(folder);
    if (!info.exists() && !QDir().mkpath(folder))
        return QStringLiteral("无法建立文件夹“%1”").arg(folder);
    if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return QStringLiteral("无法把文件夹“%1”设为仅本人可用").arg(folder);
    return {};
}

Kept write_copy(const QString &folder, const net::Response &answer, const QString &why)
{
    Kept out;
    out.error = owner_only_folder(folder);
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
    const QList<QByteArray> secrets = secrets_of(answer);
    QByteArray head =
        QStringLiteral("Quorbel 保存的平台回应（cookie 的值、签名和令牌已去掉；报告问题时可以附上这个文件）\n"
                       "时间：%1\n原因：%2\n")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), why)
            .toUtf8();
    head += "请求：" + answer.method + ' ' + shown_address(answer.url, secrets) + '\n';
    if (!answer.form.isEmpty())
        head += "表单：" + scrubbed(net::form_body(answer.form), secrets) + '\n';
    for (const QUrl &hop : answer.hops)
        head += "重定向到：" + shown_address(hop, secrets) + '\n';
    head += "回应：HTTP " + QByteArray::number(answer.status) + '\n';
    for (const auto &field : answer.headers)
        head += header_line(field, secrets);

    const QByteArray body = scrubbed(answer.body, secrets);
    const qint64 room = kMaxFileBytes - head.size() - 200;
    if (room <= 0)
        return head.left(int(kMaxFileBytes));
    if (body.size() <= room)
        return head + QStringLiteral("\n回应内容（%1 字节）：\n").arg(body.size()).toUtf8() + body;
    return head + QStringLiteral("\n回应内容（%1 字节，只保存了前 %2 字节）：\n").arg(body.size()).arg(room).toUtf8() +
           body.left(int(room));
}

Kept keep(const net::Response &answer, const QString &why)
{
    const Kept kept = write_copy(kFolder, answer, why);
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
        const QString problem = owner_only_folder(folder);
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
        write_copy(folder, answer, QStringLiteral("按 --save-answers 保存的每一个回应"));
}

} // namespace keptanswers
