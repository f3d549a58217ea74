// The text form of config.ini: what the writer puts down and what the reader takes.

#include "settingsfile.h"
#include "testsupport.h"

#include <QtTest>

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
    void missingFileIsFirstStart();
    void writeReplacesWhole();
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
}

void TestSettingsFile::readsWhatItWrites()
{
    QFETCH(Settings, settings);
    QFETCH(QByteArray, lineEnd);
    const settingsfile::ReadResult r = settingsfile::parse(settingsfile::to_text(settings, lineEnd));
    QVERIFY2(r.problems.isEmpty(), qPrintable(r.problems.join(u';')));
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
}

void TestSettingsFile::problems()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, problems);
    const settingsfile::ReadResult r = settingsfile::parse(text);
    QCOMPARE(r.problems, problems);
    const QString message = settingsfile::problems_message(r.problems);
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

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"
