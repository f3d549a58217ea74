// What a careless user, a full disk or another program leave in the working
// directory: config.ini and cookie.txt empty, binary, not UTF-8, with a
// byte-order mark, with CRLF or lone CR line ends, 50 MB large, nested 100,000
// levels deep, missing, a folder or a pipe, unreadable, or in a folder that turns
// read-only before a save. The program starts, says so once in Chinese, never
// crashes, and never replaces a good file with a worse one.

#include "catalogue/getproduct.h"
#include "session/cookiefile.h"
#include "settingsfile.h"
#include "testsupport.h"
#include "window/mainwindow.h"

#include <QtTest>

#include <QTextBlock>

#include <memory>
#include <sys/stat.h>

namespace {

// The writer's outcome as these tests look at it: done, or its words in `error`.
bool write_file(const QString &path, const QVector<CookieRecord> &records, QString *error)
{
    const Done done = cookiefile::write(path, records);
    if (!done.ok() && error)
        *error = failure_text(done);
    return done.ok();
}

enum Obstacle {
    Content,       // the file holds `content`
    Missing,       // there is no file
    Folder,        // a folder stands in the file's place
    Pipe,          // a named pipe stands in the file's place: reading it would wait forever
    NoReading,     // the file holds `content` and may not be read
    ReadOnlyLater, // the file holds `content`; its folder turns read-only before the save
};

QByteArray lines(const char *text) { return QByteArray(text).replace("\n", settingsfile::native_line_end()); }

const QByteArray kSettings = lines("[保留]\n关键词 = 眼霜,连衣裙\n开关 = 2\n\n"
                                   "[排除]\n关键词 = \n开关 = 0\n\n"
                                   "[排序]\n方式 = -3\n\n");

const QByteArray kCookies = "[{'name': '_tb_token_', 'value': 'tok'}, {'name': 'cookie2', 'value': 'SECRETVALUE'}]";

// A browser's JSON export of the same cookies, one field a line.
QByteArray exported(const QByteArray &lineEnd)
{
    return QByteArray(
               "[\n  {\n    \"domain\": \".taobao.com\",\n    \"name\": \"_tb_token_\",\n    \"value\": \"tok\"\n"
               "  },\n  {\n    \"httpOnly\": true,\n    \"name\": \"cookie2\",\n    \"value\": \"SECRETVALUE\"\n"
               "  }\n]\n")
        .replace("\n", lineEnd);
}

QByteArray binary()
{
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i)
        bytes += char((i * 7919) % 256);
    return bytes;
}

QByteArray nested(int depth)
{
    return "[{'name': 'a', 'value': 'b', 'x': " + QByteArray(depth, '[') + QByteArray(depth, ']') + "}]";
}

// The file's bytes and kind, to tell whether anything replaced it.
QByteArray fingerprint(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return "folder";
    if (info.exists() && !info.isFile())
        return "special";
    if (!info.exists())
        return "missing";
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "unreadable " + QByteArray::number(info.size());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    const QFileDevice::Permissions modeBits(0x7077); // owner, group, others
    return hash.result().toHex() + ' ' + QByteArray::number(int(info.permissions() & modeBits), 16);
}

QStringList log_lines(const MainWindow &w)
{
    const QString text = w.textBrowser->toPlainText();
    if (text.isEmpty())
        return {};
    QStringList out;
    for (QTextBlock b = w.textBrowser->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

} // namespace

class TestHostileFiles : public QObject
{
    Q_OBJECT

private slots:
    void hostileFile_data();
    void hostileFile();

private:
    void settingsFile(Obstacle obstacle, bool taken, const QString &said, bool kept, const ScratchDir &scratch);
    void cookieFile(Obstacle obstacle, bool taken, const QString &said, bool kept, const ScratchDir &scratch);
};

void TestHostileFiles::hostileFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("obstacle");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("size");  // 0: the content as it is; else this many bytes of it repeated
    QTest::addColumn<bool>("taken");   // the file's settings or cookies are read
    QTest::addColumn<QString>("said"); // a fragment of the one message; empty: none
    QTest::addColumn<bool>("kept");    // the program's saves leave the file as it was

    const QString ini = settingsfile::kFileName;
    const QString txt = cookiefile::kFileName;
    const qint64 fifty = 50 * 1024 * 1024;
    QByteArray notUtf8 = kSettings;
    notUtf8.replace("连衣裙", "\xc1\xac\xd2\xc2\xc8\xb9"); // the same words in GBK

    // clang-format off
    QTest::newRow("config.ini empty")          << ini << int(Content) << QByteArray() << qint64(0) << false << QStringLiteral("文件是空的") << false;
    QTest::newRow("config.ini binary")         << ini << int(Content) << binary() << qint64(0) << false << QStringLiteral("文件含有二进制数据") << true;
    QTest::newRow("config.ini not UTF-8")      << ini << int(Content) << notUtf8 << qint64(0) << false << QStringLiteral("不是有效的 UTF-8") << true;
    QTest::newRow("config.ini byte-order mark") << ini << int(Content) << "\xef\xbb\xbf" + kSettings << qint64(0) << true << QString() << false;
    QTest::newRow("config.ini CRLF")           << ini << int(Content) << QByteArray(kSettings).replace("\n", "\r\n") << qint64(0) << true << QString() << false;
    QTest::newRow("config.ini lone CR")        << ini << int(Content) << QByteArray(kSettings).replace("\n", "\r") << qint64(0) << true << QString() << false;
    QTest::newRow("config.ini 50 MB")          << ini << int(Content) << kSettings << fifty << false << QStringLiteral("文件过大（52,428,800 字节") << true;
    QTest::newRow("config.ini missing")        << ini << int(Missing) << QByteArray() << qint64(0) << false << QString() << false;
    QTest::newRow("config.ini a folder")       << ini << int(Folder) << QByteArray() << qint64(0) << false << QStringLiteral("它是一个文件夹") << true;
    QTest::newRow("config.ini a pipe")       << ini << int(Pipe) << QByteArray() << qint64(0) << false << QStringLiteral("它不是普通文件") << true;
    QTest::newRow("config.ini unreadable")     << ini << int(NoReading) << kSettings << qint64(0) << false << QStringLiteral("无法读取（没有访问权限）") << true;
    QTest::newRow("config.ini read-only folder at save") << ini << int(ReadOnlyLater) << kSettings << qint64(0) << true << QString() << true;

    QTest::newRow("cookie.txt empty")          << txt << int(Content) << QByteArray() << qint64(0) << false << QStringLiteral("文件是空的") << false;
    QTest::newRow("cookie.txt binary")         << txt << int(Content) << binary() << qint64(0) << false << QStringLiteral("不是有效的 UTF-8 编码") << false;
    QTest::newRow("cookie.txt not UTF-8")      << txt << int(Content) << QByteArray(kCookies).replace("'tok'", "'\xb2\xe2\xca\xd4'") << qint64(0) << false << QStringLiteral("不是有效的 UTF-8 编码") << false;
    QTest::newRow("cookie.txt byte-order mark") << txt << int(Content) << "\xef\xbb\xbf" + kCookies << qint64(0) << true << QString() << false;
    QTest::newRow("cookie.txt CRLF")           << txt << int(Content) << exported("\r\n") << qint64(0) << true << QString() << false;
    QTest::newRow("cookie.txt lone CR")        << txt << int(Content) << exported("\r") << qint64(0) << true << QString() << false;
    QTest::newRow("cookie.txt 50 MB")          << txt << int(Content) << kCookies << fifty << false << QStringLiteral("文件过大（52,428,800 字节，上限 4 MiB）") << false;
    QTest::newRow("cookie.txt nested 100,000 deep") << txt << int(Content) << nested(100000) << qint64(0) << false << QStringLiteral("嵌套超过 32 层") << false;
    QTest::newRow("cookie.txt missing")        << txt << int(Missing) << QByteArray() << qint64(0) << false << QStringLiteral("文件不存在") << false;
    QTest::newRow("cookie.txt a folder")       << txt << int(Folder) << QByteArray() << qint64(0) << false << QStringLiteral("它是一个文件夹") << true;
    QTest::newRow("cookie.txt a pipe")       << txt << int(Pipe) << QByteArray() << qint64(0) << false << QStringLiteral("它不是普通文件") << true;
    QTest::newRow("cookie.txt unreadable")     << txt << int(NoReading) << kCookies << qint64(0) << false << QStringLiteral("无法读取（没有访问权限）") << true;
    QTest::newRow("cookie.txt read-only folder at save") << txt << int(ReadOnlyLater) << kCookies << qint64(0) << true << QString() << true;
    // clang-format on
}

void TestHostileFiles::hostileFile()
{
    QFETCH(QString, file);
    QFETCH(int, obstacle);
    QFETCH(QByteArray, content);
    QFETCH(qint64, size);
    QFETCH(bool, taken);
    QFETCH(QString, said);
    QFETCH(bool, kept);

    ScratchDir scratch;
    const QString path = scratch.file(file);
    if (obstacle == Folder)
        QVERIFY(QDir(scratch.path()).mkdir(file));
    else if (obstacle == Pipe)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (obstacle != Missing && size > 0)
        QVERIFY(write_large_file(path, size, content));
    else if (obstacle != Missing)
        scratch.write(file, content);

    std::unique_ptr<Unreadable> unreadable;
    if (obstacle == NoReading) {
        unreadable.reset(new Unreadable(path));
        QVERIFY2(unreadable->ok(), qPrintable(unreadable->why())); // never skipped, for root neither
    }
    if (file == settingsfile::kFileName)
        settingsFile(Obstacle(obstacle), taken, said, kept, scratch);
    else
        cookieFile(Obstacle(obstacle), taken, said, kept, scratch);
}

void TestHostileFiles::settingsFile(Obstacle obstacle, bool taken, const QString &said, bool kept,
                                    const ScratchDir &scratch)
{
    const QString path = scratch.file(settingsfile::kFileName);
    const QByteArray before = fingerprint(path);
    MainWindow w;
    QStringList log = log_lines(w);
    if (said.isEmpty()) {
        QVERIFY2(log.isEmpty(), qPrintable(log.join(u'\n')));
    } else {
        QCOMPARE(log.size(), 1); // said once
        QVERIFY2(log.first().startsWith(QStringLiteral("读取 config.ini 有误：")), qPrintable(log.first()));
        QVERIFY2(log.first().contains(said), qPrintable(log.first()));
        QVERIFY2(english_words(log.first()).isEmpty(), qPrintable(log.first()));
        QVERIFY2(log.first().size() < 300, qPrintable(log.first()));
    }
    QCOMPARE(w.textEdit->toPlainText(), taken ? QStringLiteral("眼霜\n连衣裙") : QString());
    QCOMPARE(w.checkBox->isChecked(), taken);
    QCOMPARE(w.buttonGroup->checkedId(), taken ? -3 : -1);
    QCOMPARE(fingerprint(path), before); // starting never writes

    std::unique_ptr<ReadOnly> readOnly;
    if (obstacle == ReadOnlyLater) {
        readOnly.reset(new ReadOnly(scratch.path()));
        QVERIFY2(readOnly->ok(), qPrintable(readOnly->why()));
        QDir::setCurrent(scratch.path()); // into the read-only view of the folder
    }
    // Two changes, two saves.
    w.textEdit_2->setPlainText(QStringLiteral("小样"));
    w.radioButton->click();

    log = log_lines(w);
    const QByteArray after = fingerprint(path);
    if (obstacle == ReadOnlyLater) {
        QCOMPARE(log.size(), 1); // the failed save, said once
        QVERIFY2(log.first().startsWith(QStringLiteral("保存 config.ini 失败：")), qPrintable(log.first()));
        QVERIFY2(english_words(log.first()).isEmpty(), qPrintable(log.first()));
        QCOMPARE(after, before);
        return;
    }
    QCOMPARE(log.size(), said.isEmpty() ? 0 : 1); // nothing more to say
    if (kept) {
        // Not read, so not known: it may hold the user's settings in some
        // other form, and is left exactly as it was.
        QCOMPARE(after, before);
        return;
    }
    // Replaced by a whole, good file holding what the window shows.
    const settingsfile::ReadResult r = settingsfile::read(path);
    QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join(u';')));
    QCOMPARE(*r.keepWords, taken ? QStringLiteral("眼霜,连衣裙") : QString());
    QCOMPARE(*r.dropWords, QStringLiteral("小样"));
    QCOMPARE(*r.sortId, -2);
}

void TestHostileFiles::cookieFile(Obstacle obstacle, bool taken, const QString &said, bool kept,
                                  const ScratchDir &scratch)
{
    const QString path = scratch.file(cookiefile::kFileName);
    const QByteArray before = fingerprint(path);
    MainWindow w;
    QVERIFY(log_lines(w).isEmpty()); // the window reads cookie.txt only when it needs the session

    // The reader every caller uses: the account check, the fetch, the application run.
    const Result<CookieMap> r = cookiefile::read(cookiefile::kFileName);
    QCOMPARE(r.ok(), taken);
    if (taken) {
        QCOMPARE(r->value(QStringLiteral("_tb_token_")), QStringLiteral("tok"));
        QCOMPARE(r->value(QStringLiteral("cookie2")), QStringLiteral("SECRETVALUE"));
    } else {
        QVERIFY2(failure_text(r).startsWith(QStringLiteral("读取 cookie.txt 失败：")), qPrintable(failure_text(r)));
        QVERIFY2(failure_text(r).contains(said), qPrintable(failure_text(r)));
        QVERIFY2(english_words(failure_text(r)).isEmpty(), qPrintable(failure_text(r)));
        QVERIFY(!failure_text(r).contains(u'\n'));
        QVERIFY(!failure_text(r).contains(QStringLiteral("SECRET")));
        QVERIFY2(failure_text(r).size() < 200, qPrintable(failure_text(r)));

        // A fetch says it once and ends, before any call to the platform.
        GetProduct fetch({QStringLiteral("cateId2=6")});
        QStringList said;
        int delivered = 0;
        connect(&fetch, &GetProduct::singal_state, this, [&](const QString &line) { said << line; });
        connect(&fetch, &GetProduct::singal_failed, this, [&](const QString &line) { said << line; });
        connect(&fetch, &GetProduct::singal_product, this, [&] { ++delivered; });
        QVERIFY(run_to_end(fetch, 20000));
        QCOMPARE(said.filter(QStringLiteral("cookie.txt")).size(), 1);
        QVERIFY2(said.last().endsWith(failure_text(r)), qPrintable(said.join(u'\n')));
        QCOMPARE(delivered, 0);

        // The account check says it in its box, once.
        if (obstacle != Missing) {
            const BoxSeen box = answer_box(QStringLiteral("取消"), [&] { w.cheek_account(); });
            QCOMPARE(box.text, QStringLiteral("检测失败：") + failure_text(r));
        }
    }
    QCOMPARE(fingerprint(path), before); // reading never writes

    // The login window's save.
    std::unique_ptr<ReadOnly> readOnly;
    if (obstacle == ReadOnlyLater) {
        readOnly.reset(new ReadOnly(scratch.path()));
        QVERIFY2(readOnly->ok(), qPrintable(readOnly->why()));
        QDir::setCurrent(scratch.path());
    }
    QString error;
    const bool saved =
        write_file(cookiefile::kFileName, {{QStringLiteral("cookie2"), QStringLiteral("NEW")}}, &error);
    if (kept) {
        // A folder or a pipe cannot be replaced, a file without write permission is kept.
        QVERIFY(!saved);
        QVERIFY2(error.startsWith(QStringLiteral("保存 cookie.txt 失败：")), qPrintable(error));
        QVERIFY2(english_words(error).isEmpty(), qPrintable(error));
        QCOMPARE(fingerprint(path), before);
    } else {
        QVERIFY2(saved, qPrintable(error));
        const Result<CookieMap> back = cookiefile::read(cookiefile::kFileName);
        QVERIFY2(back.ok(), qPrintable(failure_text(back)));
        QCOMPARE(back->value(QStringLiteral("cookie2")), QStringLiteral("NEW"));
        const QFileDevice::Permissions modeBits(0x7077); // owner, group, others
        QCOMPARE(QFileInfo(path).permissions() & modeBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

QUORBEL_GUI_TEST_MAIN(TestHostileFiles)
#include "tst_hostilefiles.moc"
