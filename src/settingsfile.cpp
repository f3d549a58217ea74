#include "settingsfile.h"

#include "localfile.h"
#include "session/cookiefile.h"
#include "textdisplay.h"

#include <QFileInfo>
#include <QHash>
#include <QTextCodec>

namespace {

const QString kKeep = QStringLiteral("保留");
const QString kDrop = QStringLiteral("排除");
const QString kSort = QStringLiteral("排序");
const QString kWords = QStringLiteral("关键词");
const QString kSwitch = QStringLiteral("开关");
const QString kOrder = QStringLiteral("方式");
const QString kNotify = QStringLiteral("notify");
const QString kUrl = QStringLiteral("url");
const QString kWhen = QStringLiteral("when");
const QString kAlways = QStringLiteral("always");
const QString kNeeded = QStringLiteral("needed");

std::optional<int> whole_number(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QString key_name(const QString &section, const QString &key) { return QStringLiteral("[%1] %2").arg(section, key); }

QString too_large(qint64 size)
{
    return QStringLiteral("文件过大（%1，上限 %2），不像是设置文件")
        .arg(localfile::size_text(size), localfile::size_text(settingsfile::kMaxBytes));
}

// A value as one line of the file carries it, so that the reader gives it
// back trimmed and otherwise unchanged: no line end inside (the reader would
// start a new line there), no NUL (the reader would take the file for binary
// data) and no lone surrogate (UTF-8 cannot hold it).
QString line_value(const QString &value)
{
    QString v;
    v.reserve(value.size());
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\r' || c == u'\n') {
            v += u',';
        } else if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            v += c;
            v += value.at(++i);
        } else if (c.isSurrogate()) {
            v += QChar(QChar::ReplacementCharacter);
        } else if (c != u'\0') {
            v += c;
        }
    }
    return v;
}

// The first few problems by name, the others counted.
struct Problems
{
    settingsfile::ReadResult &r;
    void add(const QString &problem)
    {
        if (r.problems.size() < settingsfile::kNamedProblems)
            r.problems << problem;
        else
            ++r.moreProblems;
    }
};

} // namespace

namespace settingsfile {

const QString kFileName = QStringLiteral("config.ini");
const qint64 kMaxBytes = 1024 * 1024;

QByteArray native_line_end()
{
#ifdef Q_OS_WIN
    return QByteArrayLiteral("\r\n");
#else
    return QByteArrayLiteral("\n");
#endif
}

QByteArray to_text(const Settings &s, const QByteArray &lineEnd)
{
    QString text;
    const QString end = QString::fromLatin1(lineEnd);
    const auto section = [&](const QString &name) { text += u'[' + name + u']' + end; };
    const auto line = [&](const QString &key, const QString &value) {
        text += key + QStringLiteral(" = ") + value + end;
    };
    section(kKeep);
    line(kWords, line_value(s.keepWords));
    line(kSwitch, QString::number(s.keepSwitch));
    text += end;
    section(kDrop);
    line(kWords, line_value(s.dropWords));
    line(kSwitch, QString::number(s.dropSwitch));
    text += end;
    section(kSort);
    line(kOrder, QString::number(s.sortId));
    text += end;
    // A file without notifications keeps the three sections alone, as it always had them.
    if (!s.notify.isDefault()) {
        section(kNotify);
        for (const QString &url : s.notify.urls) {
            if (is_notify_url(url))
                line(kUrl, url);
        }
        line(kWhen, s.notify.onlyWhenNeeded ? kNeeded : kAlways);
        text += end;
    }
    return text.toUtf8();
}

ReadResult parse(const QByteArray &bytes)
{
    ReadResult r;
    Problems problems{r};
    if (bytes.size() > kMaxBytes) {
        problems.add(too_large(bytes.size()));
        r.keepFile = true;
        return r;
    }
    if (bytes.contains('\0')) {
        problems.add(QStringLiteral("文件含有二进制数据，不是文本"));
        r.keepFile = true;
        return r;
    }
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        problems.add(QStringLiteral("文件不是有效的 UTF-8 文本"));
        r.keepFile = true;
        return r;
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1); // left by some editors; harmless
    if (text.trimmed().isEmpty()) {
        problems.add(QStringLiteral("文件是空的"));
        return r;
    }

    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');

    // Every section and key is found by name, in any order; a later value wins.
    QString section;
    bool inSection = false;
    QHash<QString, QString> values; // "section\nkey" -> value
    int urlLines = 0;               // [notify] may name many URLs, one a line
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() > 2) {
            section = line.mid(1, line.size() - 2);
            inSection = true;
            continue;
        }
        const int eq = line.indexOf(u'=');
        const int colon = line.indexOf(u':');
        const int split = (eq < 0) ? colon : (colon < 0 ? eq : qMin(eq, colon));
        if (split <= 0 || !inSection) {
            problems.add(QStringLiteral("第 %1 行无法识别").arg(i + 1));
            continue;
        }
        const QString key = line.left(split).trimmed();
        const QString value = line.mid(split + 1).trimmed();
        if (section == kNotify && key == kUrl) {
            // The value is never quoted: a URL's token is a secret.
            ++urlLines;
            if (is_notify_url(value))
                r.notify.urls << value;
            else
                problems.add(QStringLiteral("[notify] 中第 %1 个 url 不是通知地址（应为 服务名://…）").arg(urlLines));
            continue;
        }
        values.insert(section + u'\n' + key, value);
    }

    const auto text_value = [&](const QString &sec, const QString &key, std::optional<QString> &out) {
        const auto it = values.constFind(sec + u'\n' + key);
        if (it == values.constEnd())
            problems.add(QStringLiteral("缺少 %1").arg(key_name(sec, key)));
        else
            out = it.value();
    };
    const auto number_value = [&](const QString &sec, const QString &key, std::optional<int> &out) {
        const auto it = values.constFind(sec + u'\n' + key);
        if (it == values.constEnd()) {
            problems.add(QStringLiteral("缺少 %1").arg(key_name(sec, key)));
            return;
        }
        out = whole_number(it.value());
        if (!out)
            problems.add(QStringLiteral("%1 的值“%2”不是整数")
                             .arg(key_name(sec, key), textdisplay::shown_excerpt(it.value(), 20)));
    };
    text_value(kKeep, kWords, r.keepWords);
    number_value(kKeep, kSwitch, r.keepSwitch);
    text_value(kDrop, kWords, r.dropWords);
    number_value(kDrop, kSwitch, r.dropSwitch);
    number_value(kSort, kOrder, r.sortId);
    // The section is optional, and so is its "when": every run is told by default.
    const auto when = values.constFind(kNotify + u'\n' + kWhen);
    if (when != values.constEnd()) {
        if (when.value() == kNeeded)
            r.notify.onlyWhenNeeded = true;
        else if (when.value() != kAlways)
            problems.add(QStringLiteral("[notify] when 的值“%1”应为 always 或 needed")
                             .arg(textdisplay::shown_excerpt(when.value(), 20)));
    }
    return r;
}

ReadResult read(const QString &path)
{
    const localfile::Read file = localfile::read_whole(path, kMaxBytes);
    ReadResult r;
    switch (file.status) {
    case localfile::Read::Status::Ok:
        return parse(file.bytes);
    case localfile::Read::Status::Missing:
        return r;
    case localfile::Read::Status::TooLarge:
        r.problems << too_large(file.size); // the file's own size, though it was not read
        break;
    case localfile::Read::Status::NotAFile:
    case localfile::Read::Status::Unreadable:
        r.problems << QStringLiteral("无法读取（%1）").arg(file.reason);
        break;
    }
    r.keepFile = true;
    return r;
}

QString problems_text(const ReadResult &r)
{
    QString problems = r.problems.join(QStringLiteral("；"));
    if (r.moreProblems > 0)
        problems += QStringLiteral("；另有 %1 处问题未列出").arg(r.moreProblems);
    return problems;
}

QString problems_message(const ReadResult &r)
{
    const QString problems = problems_text(r);
    if (r.keepFile) {
        return QStringLiteral(
                   "读取 %1 有误：%2。本次运行不会改写该文件，设置的改动不会保存；请修复或删除该文件后重新启动")
            .arg(kFileName, problems);
    }
    return QStringLiteral("读取 %1 有误：%2。有问题的设置已置空，修改任一设置后会重新保存该文件")
        .arg(kFileName, problems);
}

bool write(const QString &path, const Settings &s, QString *error)
{
    const QString name = QFileInfo(path).fileName();
    const QByteArray text = to_text(s);
    // The reader would refuse a larger file at the next start, and the
    // settings in it would be lost then; better to say so now.
    if (text.size() > kMaxBytes) {
        if (error) {
            *error = QStringLiteral("保存 %1 失败：设置共 %2，超过上限 %3。设置没有保存，请删减关键词")
                         .arg(name, localfile::size_text(text.size()), localfile::size_text(kMaxBytes));
        }
        return false;
    }
    QString reason;
    const localfile::Access access =
        s.notify.urls.isEmpty() ? localfile::Access::KeepExisting : localfile::Access::OwnerOnly;
    if (!localfile::replace_whole(path, text, access, &reason)) {
        if (error) {
            *error =
                QStringLiteral("保存 %1 失败：%2。设置没有保存，请检查该文件及所在文件夹能否写入").arg(name, reason);
        }
        return false;
    }
    return true;
}

bool is_notify_url(const QString &text)
{
    const int colon = text.indexOf(QStringLiteral("://"));
    if (colon < 1 || colon + 3 >= text.size() || !text.at(0).isLetter() || text.at(0).unicode() > 0x7f)
        return false;
    for (int i = 1; i < colon; ++i) {
        const QChar c = text.at(i);
        if (c.unicode() > 0x7f || !(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.'))
            return false;
    }
    for (const QChar c : text) {
        // Blanks of every kind, line and paragraph separators, control characters, lone surrogates.
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.isSurrogate() || c == QChar(QChar::ReplacementCharacter) || c.unicode() == 0x85)
            return false;
    }
    return true;
}

QString lines_to_words(const QString &plainText) { return line_value(plainText); }

QString words_to_lines(const QString &stored) { return QString(stored).replace(u',', u'\n'); }

QString reloaded_lines(const QString &plainText)
{
    // The reader trims a value at both ends.
    return words_to_lines(lines_to_words(plainText).trimmed());
}

} // namespace settingsfile
