// The text form of config.ini: what the writer puts down and what the reader takes.

#include "settingsfile.h"
#include "testsupport.h"

#include <QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(Settings)

class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void writtenText_data();
    void writtenText();
    void readsWhatItWrites_data();
    void readsWhatItWrites();
    void grammar_data();
    void grammar();
    void problems_data();
    void problems();
    void manyProblemsNamedAndCounted();
    void missingFileIsFirstStart();
    void writeReplacesWhole();
    void keywordsComeBack_data();
    void keywordsComeBack();
    void readerTakesWhatWriterWrites();
    void tooLargeFileNamesItsSize();
    void fileModeHonoured_data();
    void fileModeHonoured();
    void saveFailuresInChinese_data();
    void saveFailuresInChinese();
    void notifySection_data();
    void notifySection();
    void notifyProblemsNeverShowAUrl();
    void notifyUrlsMakeTheFileOwnerOnly();
};

void TestSettingsFile::writtenText_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QByteArray>("text");

    Settings sample;
    sample.keepWords = QStringLiteral("眼霜,连衣裙");
    sample.keepSwitch = 2;
    sample.sortId = -3;
    QTest::newRow("sample, line feeds") << sample << QByteArray("\n")
                                        << QByteArray("[保留]\n关键词 = 眼霜,连衣裙\n开关 = 2\n\n"
                                                      "[排除]\n关键词 = \n开关 = 0\n\n"
                                                      "[排序]\n方式 = -3\n\n");
    QTest::newRow("defaults, windows line ends")
        << Settings() << QByteArray("\r\n")
        << QByteArray("[保留]\r\n关键词 = \r\n开关 = 0\r\n\r\n[排除]\r\n关键词 = \r\n开关 = 0\r\n\r\n[排序]\r\n方式 = "
                      "-1\r\n\r\n");
    Settings raw;
    raw.dropWords = QStringLiteral("50%,%(a)s,#x;y");
    raw.dropSwitch = 2;
    raw.sortId = -7;
    Settings notifying = sample;
    notifying.notify.urls = QStringList{QStringLiteral("ntfy://quorbel-alice"), QStringLiteral("tgram://123:abc/456")};
    notifying.notify.onlyWhenNeeded = true;
    QTest::newRow("notifications after the three sections")
        << notifying << QByteArray("\n")
        << QByteArray("[保留]\n关键词 = 眼霜,连衣裙\n开关 = 2\n\n[排除]\n关键词 = \n开关 = 0\n\n[排序]\n方式 = -3\n\n"
                      "[notify]\nurl = ntfy://quorbel-alice\nurl = tgram://123:abc/456\nwhen = needed\n\n");
    Settings whenOnly;
    whenOnly.notify.onlyWhenNeeded = true;
    QTest::newRow("only when, no URL") << whenOnly << QByteArray("\r\n")
                                       << QByteArray(
                                              "[保留]\r\n关键词 = \r\n开关 = 0\r\n\r\n[排除]\r\n关键词 = \r\n开关 = "
                                              "0\r\n\r\n[排序]\r\n方式 = -1\r\n\r\n[notify]\r\nwhen = needed\r\n\r\n");
    QTest::newRow("values written as they stand")
        << raw << QByteArray("\n")
        << QByteArray(
               "[保留]\n关键词 = \n开关 = 0\n\n[排除]\n关键词 = 50%,%(a)s,#x;y\n开关 = 2\n\n[排序]\n方式 = -7\n\n");
}

void TestSettingsFile::writtenText()
{
    QFETCH(Settings, settings);
    QFETCH(QByteArray, lineEnd);
    QFETCH(QByteArray, text);
    QCOMPARE(settingsfile::to_text(settings, lineEnd), text);
    QVERIFY(!text.startsWith("\xef\xbb\xbf"));
}

void TestSettingsFile::readsWhatItWrites_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<QByteArray>("lineEnd");
    Settings a;
    a.keepWords = QStringLiteral("眼霜,,面膜,");
    a.keepSwitch = 2;
    a.dropWords = QStringLiteral("100%,=,:,[x]");
    a.dropSwitch = 2;
    a.sortId = -5;
    QTest::newRow("odd keywords, lf") << a << QByteArray("\n");
    QTest::newRow("odd keywords, crlf") << a << QByteArray("\r\n");
    QTest::newRow("defaults") << Settings() << QByteArray("\n");
    Settings n = a;
    // Characters an Apprise URL may hold: "=" and ":" (the reader splits a line at the first), "#", ";", "%".
    n.notify.urls = QStringList{QStringLiteral("mailtos://user:p%40ss=;#@smtp.example.com?to=a@b.c"),
                                QStringLiteral("json://127.0.0.1:8000/hook"), QStringLiteral("ntfy://主题")};
    QTest::newRow("notify URLs, crlf") << n << QByteArray("\r\n");
    n.notify.onlyWhenNeeded = true;
    QTest::newRow("notify URLs, when needed") << n << QByteArray("\n");
}

void TestSettingsFile::readsWhatItWrites()
{
    QFETCH(Settings, settings);
    QFETCH(QByteArray, lineEnd);
    const settingsfile::ReadResult r = settingsfile::parse(settingsfile::to_text(settings, lineEnd));
    QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join(u';')));
    QCOMPARE(r.notify.urls, settings.notify.urls);
    QCOMPARE(r.notify.onlyWhenNeeded, settings.notify.onlyWhenNeeded);
    QCOMPARE(*r.keepWords, settings.keepWords);
    QCOMPARE(*r.keepSwitch, settings.keepSwitch);
    QCOMPARE(*r.dropWords, settings.dropWords);
    QCOMPARE(*r.dropSwitch, settings.dropSwitch);
    QCOMPARE(*r.sortId, settings.sortId);
}

void TestSettingsFile::grammar_data()
{
    // Sections and keys in any order; a key line splits at the first "=" or
    // ":"; key and value are trimmed; "#" and ";" start a comment only at the
    // start of a line.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("keepWords");
    QTest::addColumn<int>("sortId");
    const QByteArray rest = "[保留]\n开关 = 0\n[排除]\n关键词 = \n开关 = 0\n";
    QTest::newRow("colon before equals") << QByteArray("[保留]\n关键词 : a=b\n[排序]\n方式 = 3\n") + rest
                                         << QStringLiteral("a=b") << 3;
    QTest::newRow("equals before colon") << QByteArray("[保留]\n关键词=a:b\n[排序]\n方式=-2\n") + rest
                                         << QStringLiteral("a:b") << -2;
    QTest::newRow("comment marks inside values")
        << QByteArray("  # leading comment\n[排序]\n方式 = -4\n; another\n[保留]\n关键词 = x#y;z\n") + rest
        << QStringLiteral("x#y;z") << -4;
    QTest::newRow("blanks and tabs trimmed")
        << QByteArray("[保留]\n\t关键词   =  \t a b \t\n[排序]\n  方式 =  -6  \n") + rest << QStringLiteral("a b")
        << -6;
    QTest::newRow("old mac line ends") << QByteArray("[保留]\r关键词 = m\r[排序]\r方式 = -2\r") + rest
                                       << QStringLiteral("m") << -2;
}

void TestSettingsFile::grammar()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, keepWords);
    QFETCH(int, sortId);
    const settingsfile::ReadResult r = settingsfile::parse(text);
    QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join(u';')));
    QCOMPARE(*r.keepWords, keepWords);
    QCOMPARE(*r.sortId, sortId);
}

void TestSettingsFile::problems_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("problems");
    QTest::newRow("key before any section")
        << QByteArray("方式 = -2\n[保留]\n关键词 = \n开关 = 0\n[排除]\n关键词 = \n开关 = 0\n[排序]\n方式 = -3\n")
        << QStringList{QStringLiteral("第 1 行无法识别")};
    QTest::newRow("everything missing") << QByteArray("[其它]\n键 = 值\n")
                                        << QStringList{
                                               QStringLiteral("缺少 [保留] 关键词"), QStringLiteral("缺少 [保留] 开关"),
                                               QStringLiteral("缺少 [排除] 关键词"), QStringLiteral("缺少 [排除] 开关"),
                                               QStringLiteral("缺少 [排序] 方式")};
    QTest::newRow("number out of range")
        << QByteArray("[保留]\n关键词 = \n开关 = 99999999999\n[排除]\n关键词 = \n开关 = 0\n[排序]\n方式 = 1.5\n")
        << QStringList{QStringLiteral("[保留] 开关 的值“99999999999”不是整数"),
                       QStringLiteral("[排序] 方式 的值“1.5”不是整数")};
    QTest::newRow("only blanks") << QByteArray(" \n\t\n") << QStringList{QStringLiteral("文件是空的")};
    // A value quoted in a problem can neither break the log line nor stop it
    // half way through a character.
    const QByteArray rest = "[保留]\n关键词 = \n开关 = 0\n[排除]\n关键词 = \n开关 = 0\n";
    QTest::newRow("control characters in a value")
        << rest + "[排序]\n方式 = 2\v[\xe2\x80\xa8\x1b[2J\xc2\x9b\n"
        << QStringList{QStringLiteral("[排序] 方式 的值“2\\x0b[\\u2028\\x1b[2J\\x9b”不是整数")};
    QTest::newRow("a long value cut between characters")
        << rest + "[排序]\n方式 = 1234567890123456789\xf0\x9f\x98\x80\n"
        << QStringList{QStringLiteral("[排序] 方式 的值“1234567890123456789…”不是整数")};
}

void TestSettingsFile::problems()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, problems);
    const settingsfile::ReadResult r = settingsfile::parse(text);
    QCOMPARE(r.problems, problems);
    QCOMPARE(r.moreProblems, 0);
    const QString message = settingsfile::problems_message(r);
    QVERIFY(!message.contains(u'\n'));
    for (const QString &p : problems)
        QVERIFY(message.contains(p));
}

void TestSettingsFile::missingFileIsFirstStart()
{
    ScratchDir dir(false);
    const settingsfile::ReadResult r = settingsfile::read(dir.file(QStringLiteral("config.ini")));
    QVERIFY(r.problems.isEmpty());
    QVERIFY(!r.keepWords && !r.keepSwitch && !r.dropWords && !r.dropSwitch && !r.sortId);
}

void TestSettingsFile::writeReplacesWhole()
{
    ScratchDir dir(false);
    const QString path = dir.file(QStringLiteral("config.ini"));
    dir.write(QStringLiteral("config.ini"), QByteArray(10000, 'x'));
    Settings s;
    s.sortId = -2;
    QString error;
    QVERIFY(settingsfile::write(path, s, &error));
    QCOMPARE(dir.read(QStringLiteral("config.ini")), settingsfile::to_text(s));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("config.ini")});
}

void TestSettingsFile::manyProblemsNamedAndCounted()
{
    // Junk under 1 MiB: one unrecognised line after another.
    QByteArray junk;
    for (int i = 0; i < 524288; ++i)
        junk += "x\n";
    const settingsfile::ReadResult r = settingsfile::parse(junk);
    QCOMPARE(r.problems, (QStringList{QStringLiteral("第 1 行无法识别"), QStringLiteral("第 2 行无法识别"),
                                      QStringLiteral("第 3 行无法识别"), QStringLiteral("第 4 行无法识别"),
                                      QStringLiteral("第 5 行无法识别")}));
    QCOMPARE(r.moreProblems, 524288 - 5 + 5); // the other lines, and the five missing keys
    QVERIFY(!r.keepFile);
    const QString message = settingsfile::problems_message(r);
    QVERIFY2(message.size() < 300, qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("第 5 行无法识别；另有 524288 处问题未列出")), qPrintable(message));
}

void TestSettingsFile::keywordsComeBack_data()
{
    QTest::addColumn<QString>("typed");    // the edit's plain text
    QTest::addColumn<QString>("reloaded"); // the edit's text after a save and a restart
    QTest::newRow("blank before") << QStringLiteral(" a") << QStringLiteral("a");
    QTest::newRow("blanks around each") << QStringLiteral(" a \n b ") << QStringLiteral("a \n b");
    QTest::newRow("comma splits") << QStringLiteral("a,b") << QStringLiteral("a\nb");
    QTest::newRow("trailing line break") << QStringLiteral("a\n") << QStringLiteral("a\n");
    QTest::newRow("tab and ideographic space") << QStringLiteral("\t面膜\u3000") << QStringLiteral("面膜");
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("a\nb");
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << QStringLiteral("ab");
    QTest::newRow("lone surrogate") << QStringLiteral("a") + QChar(0xD800) << QStringLiteral("a\uFFFD");
    QTest::newRow("emoji kept") << QStringLiteral("😀") << QStringLiteral("😀");
    QTest::newRow("only blanks and a line break") << QStringLiteral("  \n ") << QStringLiteral("\n");
}

void TestSettingsFile::keywordsComeBack()
{
    QFETCH(QString, typed);
    QFETCH(QString, reloaded);
    QCOMPARE(settingsfile::reloaded_lines(typed), reloaded);
    // What the filter uses is exactly what the file gives back.
    Settings s;
    s.keepWords = settingsfile::lines_to_words(typed);
    s.dropWords = s.keepWords;
    for (const QByteArray &lineEnd : {QByteArray("\n"), QByteArray("\r\n")}) {
        const settingsfile::ReadResult r = settingsfile::parse(settingsfile::to_text(s, lineEnd));
        QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join(u';')));
        QCOMPARE(settingsfile::words_to_lines(*r.keepWords), reloaded);
        QCOMPARE(settingsfile::words_to_lines(*r.dropWords), reloaded);
    }
}

void TestSettingsFile::readerTakesWhatWriterWrites()
{
    ScratchDir dir(false);
    const QString path = dir.file(QStringLiteral("config.ini"));
    Settings s;
    s.keepSwitch = 2;
    const int frame = settingsfile::to_text(s).size();

    // Keyword lists that make the file exactly as large as the reader takes.
    s.keepWords = QString(int(settingsfile::kMaxBytes) - frame, QLatin1Char('k'));
    QString error;
    QVERIFY2(settingsfile::write(path, s, &error), qPrintable(error));
    QCOMPARE(QFileInfo(path).size(), settingsfile::kMaxBytes);
    const settingsfile::ReadResult back = settingsfile::read(path);
    QVERIFY2(back.problems.isEmpty(), qPrintable(back.problems.join(u';')));
    QCOMPARE(*back.keepWords, s.keepWords);

    // One byte more is refused when saving, saying how large it would be; the
    // file written before stays.
    const QByteArray before = dir.read(QStringLiteral("config.ini"));
    s.keepWords += QLatin1Char('k');
    QVERIFY(!settingsfile::write(path, s, &error));
    QCOMPARE(error, QStringLiteral("保存 config.ini 失败：设置共 1,048,577 字节，超过上限 1,048,576 字节。"
                                   "设置没有保存，请删减关键词"));
    QCOMPARE(dir.read(QStringLiteral("config.ini")), before);
}

void TestSettingsFile::tooLargeFileNamesItsSize()
{
    ScratchDir dir(false);
    const QString path = dir.file(QStringLiteral("config.ini"));
    QVERIFY(write_large_file(path, 50 * 1024 * 1024, "[保留]\n"));
    const settingsfile::ReadResult r = settingsfile::read(path);
    QCOMPARE(r.problems,
             QStringList{QStringLiteral("文件过大（52,428,800 字节，上限 1,048,576 字节），不像是设置文件")});
    QVERIFY(r.keepFile);
    QVERIFY(!r.keepWords && !r.sortId);
}

void TestSettingsFile::fileModeHonoured_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("replaced");
    // The file's own write bits decide, for root too; a replaced file keeps
    // its mode exactly (Qt alone would add what the writing process may do).
    QTest::newRow("0644") << 0644 << true;
    QTest::newRow("0600") << 0600 << true;
    QTest::newRow("0640") << 0640 << true;
    QTest::newRow("0604") << 0604 << true;
    QTest::newRow("0200 write-only") << 0200 << true;
    QTest::newRow("0444 read-only") << 0444 << false;
    QTest::newRow("0400 read-only") << 0400 << false;
    QTest::newRow("0000") << 0000 << false;
}

void TestSettingsFile::fileModeHonoured()
{
    QFETCH(int, mode);
    QFETCH(bool, replaced);
    ScratchDir dir(false);
    const QString path = dir.file(QStringLiteral("config.ini"));
    const QByteArray old = "[保留]\n关键词 = 旧\n";
    dir.write(QStringLiteral("config.ini"), old);
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    Settings s;
    s.sortId = -4;
    QString error;
    const bool written = settingsfile::write(path, s, &error);
    struct stat st
    {
    };
    QCOMPARE(::stat(name.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), mode);
    ::chmod(name.constData(), 0600);
    QCOMPARE(written, replaced);
    if (replaced) {
        QCOMPARE(dir.read(QStringLiteral("config.ini")), settingsfile::to_text(s));
    } else {
        QCOMPARE(dir.read(QStringLiteral("config.ini")), old);
        QCOMPARE(error,
                 QStringLiteral("保存 config.ini 失败：文件是只读的。设置没有保存，请检查该文件及所在文件夹能否写入"));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("config.ini")});
}

void TestSettingsFile::saveFailuresInChinese_data()
{
    QTest::addColumn<QString>("relative"); // where the file is written, below a fresh folder
    QTest::addColumn<int>("obstacle");     // 0 a folder in its place, 1 no folder, 2 read-only folder, 3 disk full
    QTest::addColumn<QString>("reason");   // empty: any Chinese reason
    QTest::newRow("a folder in its place")
        << QStringLiteral("config.ini") << 0 << QStringLiteral("它是一个文件夹，不是文件");
    QTest::newRow("missing folder") << QStringLiteral("gone/config.ini") << 1 << QStringLiteral("所在文件夹不存在");
    QTest::newRow("read-only folder") << QStringLiteral("ro/config.ini") << 2 << QString();
    QTest::newRow("disk full") << QStringLiteral("config.ini") << 3
                               << QStringLiteral("数据未能完整写入（磁盘可能已满）");
}

void TestSettingsFile::saveFailuresInChinese()
{
    QFETCH(QString, relative);
    QFETCH(int, obstacle);
    QFETCH(QString, reason);
    ScratchDir dir(false);
    const QString path = dir.file(relative);
    std::unique_ptr<ReadOnly> readOnly;
    if (obstacle == 0)
        QVERIFY(QDir(dir.path()).mkdir(relative));
    if (obstacle == 2) {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ro")));
        readOnly.reset(new ReadOnly(dir.file(QStringLiteral("ro"))));
        QVERIFY2(readOnly->ok(), qPrintable(readOnly->why()));
    }
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    });
    if (obstacle == 3) { // a file size limit refuses the data as a full disk would, for root too
        rlimit small = saved;
        small.rlim_cur = 10;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    QString error;
    Settings s;
    s.keepWords = QString(5000, QLatin1Char('k'));
    const bool written = settingsfile::write(path, s, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY(!written);
    QVERIFY2(error.startsWith(QStringLiteral("保存 config.ini 失败：")), qPrintable(error));
    QVERIFY2(english_words(error).isEmpty(), qPrintable(error));
    QVERIFY(!error.contains(u'\n'));
    if (!reason.isEmpty())
        QVERIFY2(error.contains(QStringLiteral("失败：") + reason + QStringLiteral("。")), qPrintable(error));
    QVERIFY(!QFileInfo(path).isFile());
}

void TestSettingsFile::notifySection_data()
{
    // A file without [notify] reads as it always did; the section is found by
    // name wherever it stands, its URLs in their order.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<bool>("onlyWhenNeeded");
    const QByteArray three = "[保留]\n关键词 = \n开关 = 0\n\n[排除]\n关键词 = \n开关 = 0\n\n[排序]\n方式 = -1\n\n";
    QTest::newRow("no section") << three << QStringList() << false;
    QTest::newRow("first, colons, blanks")
        << QByteArray("[notify]\n  url :  bark://api.day.app/KEY  \nwhen=always\n") + three
        << QStringList{QStringLiteral("bark://api.day.app/KEY")} << false;
    QTest::newRow("two URLs, a comment between")
        << three + "[notify]\nurl = ntfy://a\n# url = ntfy://off\nurl = schan://SENDKEY\nwhen = needed\n"
        << QStringList{QStringLiteral("ntfy://a"), QStringLiteral("schan://SENDKEY")} << true;
    QTest::newRow("url in another section is not one") << three + "[排序]\nurl = ntfy://x\n" << QStringList() << false;
}

void TestSettingsFile::notifySection()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, urls);
    QFETCH(bool, onlyWhenNeeded);
    const settingsfile::ReadResult r = settingsfile::parse(text);
    QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join(u';')));
    QCOMPARE(*r.sortId, -1);
    QCOMPARE(r.notify.urls, urls);
    QCOMPARE(r.notify.onlyWhenNeeded, onlyWhenNeeded);
}

void TestSettingsFile::notifyProblemsNeverShowAUrl()
{
    // A line that is no URL is named by its place: what it holds may be a token.
    const QByteArray text = "[保留]\n关键词 = \n开关 = 0\n[排除]\n关键词 = \n开关 = 0\n[排序]\n方式 = -1\n"
                            "[notify]\nurl = ntfy://ok\nurl = SECRET-TOKEN-1\nurl = tgram://a b SECRET-TOKEN-2\n"
                            "url = \nwhen = sometimes\n";
    const settingsfile::ReadResult r = settingsfile::parse(text);
    QCOMPARE(r.notify.urls, QStringList{QStringLiteral("ntfy://ok")});
    QCOMPARE(r.notify.onlyWhenNeeded, false);
    QCOMPARE(r.problems, (QStringList{QStringLiteral("[notify] 中第 2 个 url 不是通知地址（应为 服务名://…）"),
                                      QStringLiteral("[notify] 中第 3 个 url 不是通知地址（应为 服务名://…）"),
                                      QStringLiteral("[notify] 中第 4 个 url 不是通知地址（应为 服务名://…）"),
                                      QStringLiteral("[notify] when 的值“sometimes”应为 always 或 needed")}));
    QVERIFY(!settingsfile::problems_message(r).contains(QStringLiteral("SECRET")));
    // What the writer gets that is no URL, it leaves out: the file reads back without a problem.
    Settings s;
    s.notify.urls = QStringList{QStringLiteral("ntfy://ok"), QStringLiteral("two\nlines://x"), QString(),
                                QStringLiteral(" ntfy://blank-before"), QStringLiteral("ntfy://tab\there")};
    const settingsfile::ReadResult back = settingsfile::parse(settingsfile::to_text(s));
    QVERIFY2(back.problems.isEmpty(), qPrintable(back.problems.join(u';')));
    QCOMPARE(back.notify.urls, QStringList{QStringLiteral("ntfy://ok")});
}

void TestSettingsFile::notifyUrlsMakeTheFileOwnerOnly()
{
    ScratchDir dir(false);
    const QString path = dir.file(QStringLiteral("config.ini"));
    const QByteArray name = QFile::encodeName(path);
    Settings s;
    QString error;
    QVERIFY2(settingsfile::write(path, s, &error), qPrintable(error));
    QCOMPARE(::chmod(name.constData(), 0644), 0);
    struct stat st
    {
    };
    // Without URLs the file keeps the mode it has.
    QVERIFY2(settingsfile::write(path, s, &error), qPrintable(error));
    QCOMPARE(::stat(name.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0644);
    // The tokens of the URLs are secrets: the file is for its owner alone.
    s.notify.urls = QStringList{QStringLiteral("tgram://123:TOKEN/456")};
    QVERIFY2(settingsfile::write(path, s, &error), qPrintable(error));
    QCOMPARE(::stat(name.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
    QCOMPARE(settingsfile::read(path).notify.urls, s.notify.urls);
}

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
