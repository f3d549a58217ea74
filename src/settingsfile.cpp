#include "settingsfile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTextCodec>

namespace {

const QString kKeep = QStringLiteral("保留");
const QString kDrop = QStringLiteral("排除");
const QString kSort = QStringLiteral("排序");
const QString kWords = QStringLiteral("关键词");
const QString kSwitch = QStringLiteral("开关");
const QString kOrder = QStringLiteral("方式");

// The file is a few lines long; anything this large is not ours.
constexpr qint64 kMaxBytes = 1024 * 1024;

std::optional<int> whole_number(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QString key_name(const QString &section, const QString &key) { return QStringLiteral("[%1] %2").arg(section, key); }

} // namespace

namespace settingsfile {

const QString kFileName = QStringLiteral("config.ini");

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
    line(kWords, s.keepWords);
    line(kSwitch, QString::number(s.keepSwitch));
    text += end;
    section(kDrop);
    line(kWords, s.dropWords);
    line(kSwitch, QString::number(s.dropSwitch));
    text += end;
    section(kSort);
    line(kOrder, QString::number(s.sortId));
    text += end;
    return text.toUtf8();
}

ReadResult parse(const QByteArray &bytes)
{
    ReadResult r;
    if (bytes.size() > kMaxBytes) {
        r.problems << QStringLiteral("文件过大（%1 字节），不像是设置文件").arg(bytes.size());
        return r;
    }
    if (bytes.contains('\0')) {
        r.problems << QStringLiteral("文件含有二进制数据，不是文本");
        return r;
    }
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0) {
        r.problems << QStringLiteral("文件不是有效的 UTF-8 文本");
        return r;
    }
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1); // left by some editors; harmless
    if (text.trimmed().isEmpty()) {
        r.problems << QStringLiteral("文件是空的");
        return r;
    }

    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    const QStringList lines = text.split(u'\n');

    // Every section and key is found by name, in any order; a later value wins.
    QString section;
    bool inSection = false;
    QHash<QString, QString> values; // "section\nkey" -> value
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
            r.problems << QStringLiteral("第 %1 行无法识别").arg(i + 1);
            continue;
        }
        values.insert(section + u'\n' + line.left(split).trimmed(), line.mid(split + 1).trimmed());
    }

    const auto text_value = [&](const QString &sec, const QString &key, std::optional<QString> &out) {
        const auto it = values.constFind(sec + u'\n' + key);
        if (it == values.constEnd())
            r.problems << QStringLiteral("缺少 %1").arg(key_name(sec, key));
        else
            out = it.value();
    };
    const auto number_value = [&](const QString &sec, const QString &key, std::optional<int> &out) {
        const auto it = values.constFind(sec + u'\n' + key);
        if (it == values.constEnd()) {
            r.problems << QStringLiteral("缺少 %1").arg(key_name(sec, key));
            return;
        }
        out = whole_number(it.value());
        if (!out)
            r.problems << QStringLiteral("%1 的值“%2”不是整数").arg(key_name(sec, key), it.value().left(20));
    };
    text_value(kKeep, kWords, r.keepWords);
    number_value(kKeep, kSwitch, r.keepSwitch);
    text_value(kDrop, kWords, r.dropWords);
    number_value(kDrop, kSwitch, r.dropSwitch);
    number_value(kSort, kOrder, r.sortId);
    return r;
}

ReadResult read(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {};
    ReadResult r;
    if (!file.open(QIODevice::ReadOnly)) {
        r.problems << QStringLiteral("无法打开（%1）").arg(file.errorString());
        return r;
    }
    // Read one byte past the limit, so an oversized file is told apart without reading it whole.
    return parse(file.read(kMaxBytes + 1));
}

QString problems_message(const QStringList &problems)
{
    return QStringLiteral("读取 %1 有误：%2。有问题的设置已置空，修改任一设置后会重新保存该文件")
        .arg(kFileName, problems.join(QStringLiteral("；")));
}

bool write(const QString &path, const Settings &s, QString *error)
{
    const QString name = QFileInfo(path).fileName();
    // A file the user made read-only stays as it is; the atomic rename would replace it.
    if (QFileInfo(path).exists() && !QFileInfo(path).isWritable()) {
        if (error)
            *error = QStringLiteral("保存 %1 失败：文件是只读的。设置没有保存，请去掉该文件的只读属性").arg(name);
        return false;
    }
    QSaveFile file(path);
    const QByteArray text = to_text(s);
    // flush() before commit(): commit() ignores a failed final flush and would
    // replace the old file with a cut-off one.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.flush() || !file.commit()) {
        if (error) {
            *error = QStringLiteral("保存 %1 失败：%2。设置没有保存，请检查文件和所在文件夹是否可写")
                         .arg(name, file.errorString());
        }
        return false;
    }
    return true;
}

QString lines_to_words(const QString &plainText) { return QString(plainText).replace(u'\n', u','); }

QString words_to_lines(const QString &stored) { return QString(stored).replace(u',', u'\n'); }

} // namespace settingsfile
