/*
 * Exercises the cookie file code end to end. cookiefile::quoted and to_text produce the
 * single-line text form, and cookiefile::parse reads it back, along with browser exports, into a
 * CookieMap. cookiefile::read and write move that text to and from disk, and every failure
 * surfaces as one message line through failure_text. Data-driven slots pair a _data table with a
 * body that fetches each row, so the parser's accepted forms, limits and error positions are
 * pinned as exact strings. Other slots check textdisplay's message excerpts and
 * unsentcookies::Lines, which keeps state across calls in one run. Disk tests change umask, folder
 * modes and the file size limit, and restore them when the slot exits.
 */
#include "session/cookiefile.h"
#include "session/unsentcookies.h"
#include "testsupport.h"
#include "textdisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

using Entries = QVector<CookieMap::Entry>;
using Records = QVector<CookieRecord>;
// Records is used as a QTest column type, which requires it to be registered as a metatype.
Q_DECLARE_METATYPE(Records)

namespace {

// The writer's outcome as these tests look at it: done, or its words in `error`.
bool write_file(const QString &path, const QVector<CookieRecord> &records, QString *error)
{
    // Only ok() decides the result; the message is built only when the write failed and the caller
    // asked for it, so a null error pointer is allowed.
    const Done done = cookiefile::write(path, records);
    if (!done.ok() && error)
        *error = failure_text(done);
    return done.ok();
}

// Built by hand: QString::fromUcs4 would drop a leading U+FEFF as a byte-order mark.
void append_ucs(QString &s, char32_t c)
{
    // Code points above U+FFFF need two UTF-16 units, for example U+1F600 becomes the pair D83D
    // DE00, while U+FEFF stays a single unit and is kept.
    if (QChar::requiresSurrogates(uint(c))) {
        s += QChar(QChar::highSurrogate(uint(c)));
        s += QChar(QChar::lowSurrogate(uint(c)));
    } else {
        // This branch also takes lone surrogate values such as 0xDC00, which become a single
        // unpaired unit, as some rows need.
        s += QChar(ushort(c));
    }
}

// Builds a QString from code points one at a time, so controls, U+FEFF and lone surrogates survive
// exactly as listed.
QString ucs(std::initializer_list<char32_t> cps)
{
    QString s;
    for (const char32_t c : cps)
        append_ucs(s, c);
    return s;
}

// Keeps only name and value, in order, for comparison with CookieMap::entries().
Entries entries_of(const Records &records)
{
    Entries out;
    for (const CookieRecord &r : records)
        out.append({r.name, r.value});
    return out;
}

// Returns a marker text rather than empty bytes when the file cannot be opened, so a missing file
// never compares equal to expected contents.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<cannot open>");
    return f.readAll();
}

// Succeeds only when every byte was written; truncating first lets a shorter text fully replace a
// longer old file.
bool put_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The owner/group/other bits only; the "User" bits depend on who runs the test.
QFileDevice::Permissions mode_of(const QString &path)
{
    const QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                         QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Masks out Qt's separate "User" flags, leaving the nine bits that match a Unix mode.
    return QFile::permissions(path) & all;
}

// Mode 0600, the bits expected on any file the writer creates or replaces.
const QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A record with extra export fields around a given value, nested `depth` lists deep.
QByteArray nested(int depth, bool closed)
{
    // The prefix is 34 characters long, so with depth 31 the last "[" sits at column 65; without
    // `closed` the text ends right after the open brackets.
    QByteArray text = "[{'name': 'a', 'value': 'b', 'x': ";
    text += QByteArray(depth, '[');
    if (closed)
        text += QByteArray(depth, ']') + "}]";
    return text;
}

} // namespace

// Each *_data slot fills a table whose rows QtTest feeds one by one to the slot of the same name
// without the suffix.
class TestCookieFile : public QObject
{
    Q_OBJECT

private slots:
    void quoted_data();
    void quoted();
    void shown_in_a_message_data();
    void shown_in_a_message();
    void to_text_data();
    void to_text();

    void parse_data();
    void parse();
    void export_reads_like_written_form();
    void lone_surrogate_kept_as_written();
    void nesting_limit_data();
    void nesting_limit();
    void size_limit();
    void record_limit();

    void parse_errors_data();
    void parse_errors();
    void errors_never_show_values_data();
    void errors_never_show_values();

    void round_trip_data();
    void round_trip();

    void unsent_lines_data();
    void unsent_lines();
    void read_file_errors();
    void write_then_read();
    void write_new_file_is_owner_only();
    void write_replaces_existing_file();
    void write_keeps_read_only_file_data();
    void write_keeps_read_only_file();
    void write_fails_in_read_only_folder();
    void write_fails_when_disk_is_full_data();
    void write_fails_when_disk_is_full();
    void write_fails_without_folder_data();
    void write_fails_without_folder();
};

void TestCookieFile::quoted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");

    // Single quotes are the default; double quotes are chosen only when the text has a single
    // quote and no double quote, and when both kinds occur the single quote is escaped inside
    // single quotes.
    QTest::newRow("plain") << QStringLiteral("abc_123-XYZ") << QByteArray("'abc_123-XYZ'");
    QTest::newRow("empty") << QString() << QByteArray("''");
    QTest::newRow("double quote") << QStringLiteral("say \"hi\"") << QByteArray(R"('say "hi"')");
    QTest::newRow("single quote only") << QStringLiteral("it's") << QByteArray(R"("it's")");
    QTest::newRow("both quotes") << QStringLiteral("it's \"x\"") << QByteArray(R"('it\'s "x"')");
    // Backslashes are doubled in either quote style, as this row and the two after it show.
    QTest::newRow("backslash") << QStringLiteral("a\\b\\\\") << QByteArray(R"('a\\b\\\\')");
    QTest::newRow("backslash, single quote only") << QStringLiteral("\\'") << QByteArray(R"("\\'")");
    QTest::newRow("backslash, double quote only") << QStringLiteral("\\\"") << QByteArray(R"('\\"')");
    QTest::newRow("tab, line feed, carriage return") << QStringLiteral("a\tb\nc\rd") << QByteArray(R"('a\tb\nc\rd')");
    // Controls other than tab, line feed and carriage return become two-digit lower-case hex, even
    // 0x08 and 0x0C, which the reader would also accept as \b and \f.
    QTest::newRow("other controls") << ucs({0x00, 0x01, 0x08, 0x0B, 0x0C, 0x1B, 0x1F})
                                    << QByteArray(R"('\x00\x01\x08\x0b\x0c\x1b\x1f')");
    QTest::newRow("delete") << ucs({'a', 0x7F}) << QByteArray(R"('a\x7f')");
    QTest::newRow("C1 controls") << ucs({0x80, 0x9F}) << QByteArray(R"('\x80\x9f')");
    QTest::newRow("no-break space") << ucs({0xA0}) << QByteArray(R"('\xa0')");
    QTest::newRow("soft hyphen") << ucs({0xAD}) << QByteArray(R"('\xad')");
    // Printable Latin-1 letters stay raw and come out as UTF-8 bytes, while the no-break space and
    // soft hyphen above are escaped because they do not show.
    QTest::newRow("Latin-1 letters") << ucs({0xE9, ' ', 0xFF}) << QByteArray("'\xC3\xA9 \xC3\xBF'");
    QTest::newRow("zero width space") << ucs({'a', 0x200B, 'b'}) << QByteArray(R"('a\u200bb')");
    QTest::newRow("line and paragraph separators") << ucs({0x2028, 0x2029}) << QByteArray(R"('\u2028\u2029')");
    QTest::newRow("ideographic space") << ucs({0x3000}) << QByteArray(R"('\u3000')");
    QTest::newRow("byte-order mark") << ucs({0xFEFF}) << QByteArray(R"('\ufeff')");
    QTest::newRow("private use") << ucs({0xE000}) << QByteArray(R"('\ue000')");
    QTest::newRow("unassigned") << ucs({0x0378}) << QByteArray(R"('\u0378')");
    QTest::newRow("private use above U+FFFF") << ucs({0xF0000}) << QByteArray(R"('\U000f0000')");
    QTest::newRow("unassigned above U+FFFF") << ucs({0x2FFFF, 0x10FFFF}) << QByteArray(R"('\U0002ffff\U0010ffff')");
    QTest::newRow("format character above U+FFFF") << ucs({0xE0001}) << QByteArray(R"('\U000e0001')");
    // A lone surrogate has no UTF-8 form, so it is escaped the same way as an invisible character.
    QTest::newRow("lone high surrogate") << QString(QChar(0xD800)) << QByteArray(R"('\ud800')");
    QTest::newRow("lone low surrogate") << (QStringLiteral("x") + QChar(0xDC00)) << QByteArray(R"('x\udc00')");
    // Visible CJK text and emoji stay raw; only the zero width joiner inside an emoji sequence is
    // escaped.
    QTest::newRow("Chinese") << QStringLiteral("淘宝试用中心") << QByteArray("'淘宝试用中心'");
    QTest::newRow("Chinese punctuation") << QStringLiteral("，：“引”") << QByteArray("'，：“引”'");
    QTest::newRow("emoji") << QStringLiteral("😀🍵") << QByteArray("'😀🍵'");
    QTest::newRow("emoji with joiner") << QStringLiteral("👩\u200d💻") << QByteArray(R"('👩\u200d💻')");
    // One text that hits several rules at once, each applied in place.
    QTest::newRow("mixed") << (QStringLiteral("a'b\"c\\d\t中") + ucs({0x200B, 0x1F600}))
                           << QByteArray(R"('a\'b"c\\d\t中\u200b😀')");
}

void TestCookieFile::quoted()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    // Compared as UTF-8 bytes, so raw non-ASCII must come out as the exact UTF-8 sequence in the
    // row.
    QCOMPARE(cookiefile::quoted(text).toUtf8(), expected);
}

void TestCookieFile::shown_in_a_message_data()
{
    // A text from outside (a cookie name, a piece of an answer or of
    // config.ini) as a message quotes it: it can neither break nor forge the
    // line, in the log pane or in a terminal, and is never cut within a character.
    QTest::addColumn<QString>("text");
    // longest counts UTF-16 units of the source text kept before the ellipsis.
    QTest::addColumn<int>("longest");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("_m_h5_tk") << 20 << QStringLiteral("_m_h5_tk");
    QTest::newRow("line ends and tab") << QStringLiteral("a\nb\rc\td") << 20 << QStringLiteral(R"(a\nb\rc\td)");
    QTest::newRow("C0 controls and delete")
        << ucs({0x00, 0x01, 0x1B, '[', 'm', 0x7F}) << 20 << QStringLiteral(R"(\x00\x01\x1b[m\x7f)");
    // C1 controls are escaped here, but U+00A0 stays raw, unlike in quoted().
    QTest::newRow("C1 controls") << ucs({0x80, 0x85, 0x9B, '1', 'm', 0x9F, 0xA0}) << 20
                                 << QStringLiteral(R"(\x80\x85\x9b1m\x9f)") + QChar(0xA0);
    QTest::newRow("line and paragraph separators")
        << ucs({'a', 0x2028, 0x2029}) << 20 << QStringLiteral(R"(a\u2028\u2029)");
    QTest::newRow("backslash") << QStringLiteral("a\\x01") << 20 << QStringLiteral(R"(a\\x01)");
    QTest::newRow("lone surrogates") << ucs({'a', 0xDC00, 0xD800, 'b', 0xDFFF}) << 20
                                     << QStringLiteral(R"(a\udc00\ud800b\udfff)");
    QTest::newRow("pair kept") << QStringLiteral("名😀") << 20 << QStringLiteral("名😀");
    // With 4 units, "ab😀cd" keeps a, b and both halves of the emoji, while "abc😀d" would need a
    // fifth unit for the emoji and stops after c rather than split it.
    QTest::newRow("cut") << QStringLiteral("abcdef") << 4 << QStringLiteral("abcd…");
    QTest::newRow("cut before a pair") << QStringLiteral("abc😀d") << 4 << QStringLiteral("abc…");
    QTest::newRow("cut after a pair") << QStringLiteral("ab😀cd") << 4 << QStringLiteral("ab😀…");
    QTest::newRow("not cut at its length") << QStringLiteral("abc😀") << 5 << QStringLiteral("abc😀");
    // The limit counts source units, not escaped output: the two 0x01 kept become eight shown
    // characters.
    QTest::newRow("escaped after the cut") << ucs({0x01, 0x01, 0x01}) << 2 << QStringLiteral(R"(\x01\x01…)");
}

void TestCookieFile::shown_in_a_message()
{
    QFETCH(QString, text);
    QFETCH(int, longest);
    QFETCH(QString, shown);
    QCOMPARE(textdisplay::shown_excerpt(text, longest), shown);
    // shown_name is checked only on rows that no cut touches, where it must escape exactly as
    // shown_excerpt does.
    if (text.size() <= longest)
        QCOMPARE(textdisplay::shown_name(text), shown);
}

void TestCookieFile::to_text_data()
{
    QTest::addColumn<Records>("records");
    QTest::addColumn<QByteArray>("expected");

    // The writer's layout is one line, with ", " between records, quoted keys followed by ": ",
    // and each name and value passed through quoted().
    QTest::newRow("no cookies") << Records{} << QByteArray("[]");
    QTest::newRow("one") << Records{{QStringLiteral("sid"), QStringLiteral("abc")}}
                         << QByteArray("[{'name': 'sid', 'value': 'abc'}]");
    QTest::newRow("two") << Records{{QStringLiteral("first"), QStringLiteral("one")},
                                    {QStringLiteral("second"), QStringLiteral("two")}}
                         << QByteArray("[{'name': 'first', 'value': 'one'}, {'name': 'second', 'value': 'two'}]");
    QTest::newRow("empty name and value")
        << Records{{QString(), QString()}} << QByteArray("[{'name': '', 'value': ''}]");
    // Each text picks its own quotes, so "it's" goes in double quotes and b"c in single.
    QTest::newRow("quotes and Chinese") << Records{{QStringLiteral("名"), QStringLiteral("it's")},
                                                   {QStringLiteral("b\"c"), QStringLiteral("x\ny")}}
                                        << QByteArray(R"([{'name': '名', 'value': "it's"}, )"
                                                      R"({'name': 'b"c', 'value': 'x\ny'}])");
}

void TestCookieFile::to_text()
{
    QFETCH(Records, records);
    QFETCH(QByteArray, expected);
    // Exact bytes are compared, so any change in spacing or key order fails these rows.
    QCOMPARE(cookiefile::to_text(records), expected);
}

void TestCookieFile::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Entries>("expected");

    // one() builds the expected entries for a file holding a single record.
    const auto one = [](const QString &name, const QString &value) { return Entries{{name, value}}; };
    const QString a = QStringLiteral("a");

    QTest::newRow("empty list") << QByteArray("[]") << Entries{};
    // Space, tab, CR and LF are all accepted around and between tokens.
    QTest::newRow("empty list, white space") << QByteArray(" \t\r\n[ \n\t ]\r\n ") << Entries{};
    QTest::newRow("written form") << QByteArray(
                                         "[{'name': 'first', 'value': 'one'}, {'name': 'second', 'value': 'two'}]")
                                  << Entries{{QStringLiteral("first"), QStringLiteral("one")},
                                             {QStringLiteral("second"), QStringLiteral("two")}};
    QTest::newRow("double quotes") << QByteArray(R"([{"name": "a", "value": "b"}])") << one(a, QStringLiteral("b"));
    QTest::newRow("mixed quotes") << QByteArray(R"([{'name': "a", "value": 'b'}])") << one(a, QStringLiteral("b"));
    QTest::newRow("no white space") << QByteArray(R"([{"name":"a","value":"b"},{"name":"c","value":"d"}])")
                                    << Entries{{a, QStringLiteral("b")}, {QStringLiteral("c"), QStringLiteral("d")}};
    QTest::newRow("white space everywhere")
        << QByteArray(
               "\r\n [ \t{ \n'name'\r\n :\t'a' ,\n 'value' : 'b' } \r\n,\n{\"name\"\r:\"c\",\"value\":\"d\"}\n]\n")
        << Entries{{a, QStringLiteral("b")}, {QStringLiteral("c"), QStringLiteral("d")}};
    // A UTF-8 byte-order mark before the list is skipped.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[{'name': 'a', 'value': 'b'}]")
                                     << one(a, QStringLiteral("b"));
    // Both quote escapes work in either quote style, and "\/" reads as a plain slash.
    QTest::newRow("quote escapes, single")
        << QByteArray(R"([{'name': 'a', 'value': 'it\'s \"x\" \\ \/'}])") << one(a, QStringLiteral("it's \"x\" \\ /"));
    QTest::newRow("quote escapes, double")
        << QByteArray(R"([{"name": "a", "value": "\"\'\\\/"}])") << one(a, QStringLiteral("\"'\\/"));
    QTest::newRow("other quote bare") << QByteArray(R"([{"name": "a", "value": "it's"}, {'name': 'b', 'value': '"'}])")
                                      << Entries{{a, QStringLiteral("it's")},
                                                 {QStringLiteral("b"), QStringLiteral("\"")}};
    QTest::newRow("letter escapes") << QByteArray(R"([{'name': 'a', 'value': '\b\f\n\r\t'}])")
                                    << one(a, QStringLiteral("\b\f\n\r\t"));
    // \x takes exactly two hex digits of either case, which reach at most U+00FF.
    QTest::newRow("x escapes") << QByteArray(R"([{'name': 'a', 'value': '\x41\x00\xa0\xFF'}])")
                               << one(a, ucs({'A', 0x00, 0xA0, 0xFF}));
    QTest::newRow("u escapes") << QByteArray(R"([{'name': 'a', 'value': '\u4e2d\u6587\u200B\u0000'}])")
                               << one(a, ucs({0x4E2D, 0x6587, 0x200B, 0x00}));
    QTest::newRow("U escapes") << QByteArray(R"([{'name': 'a', 'value': '\U0001f600\U0010FFFF\U00000041'}])")
                               << one(a, ucs({0x1F600, 0x10FFFF, 'A'}));
    QTest::newRow("surrogate pair") << QByteArray(R"([{"name": "a", "value": "\ud83d\ude00!"}])")
                                    << one(a, ucs({0x1F600, '!'}));
    QTest::newRow("surrogate pair, upper case")
        << QByteArray(R"([{"name": "a", "value": "\uD83D\uDE00"}])") << one(a, ucs({0x1F600}));
    QTest::newRow("raw non-ASCII") << QByteArray("[{'name': '名字', 'value': '😀 中\xC2\xA0'}]")
                                   << one(QStringLiteral("名字"), ucs({0x1F600, ' ', 0x4E2D, 0xA0}));
    // Raw tabs and other controls inside text are accepted; only raw line breaks are refused, as
    // parse_errors shows.
    QTest::newRow("raw tab and control") << QByteArray("[{'name': 'a', 'value': '\t\x01'}]")
                                         << one(a, ucs({'\t', 0x01}));
    // Numbers, the six words and nested values are accepted and skipped when they sit in fields
    // other than name and value.
    QTest::newRow("numbers")
        << QByteArray("[{'name': 'a', 'value': 'b', 'n': [0, -1, 12.5, -0.25, 1e10, 2E+3, 7.5e-3, 1735689600.123456]}]")
        << one(a, QStringLiteral("b"));
    QTest::newRow("the six words") << QByteArray("[{'name': 'a', 'value': 'b', 'w': [True, False, None, true, false, "
                                                 "null], 'v': null}]")
                                   << one(a, QStringLiteral("b"));
    QTest::newRow("nested extra fields")
        << QByteArray("[{'x': {'y': [{'z': []}, {}], 'q': [[1], ['t']]}, 'name': 'a', 'w': {}, 'value': 'b'}]")
        << one(a, QStringLiteral("b"));
    QTest::newRow("value before name") << QByteArray("[{'value': 'b', 'name': 'a'}]") << one(a, QStringLiteral("b"));
    QTest::newRow("empty name and value") << QByteArray("[{'name': '', 'value': ''}]") << one(QString(), QString());
    // A repeated name keeps its first place in entries() but takes the later value, so a becomes 3
    // and still comes before b.
    QTest::newRow("same name again: later value, first place")
        << QByteArray("[{'name': 'a', 'value': '1'}, {'name': 'b', 'value': '2'}, {'name': 'a', 'value': '3'}]")
        << Entries{{a, QStringLiteral("3")}, {QStringLiteral("b"), QStringLiteral("2")}};
    // Within one record the last occurrence of each key wins, which turns the record into c=2.
    QTest::newRow("same key twice in a record: the later")
        << QByteArray("[{'name': 'a', 'value': '1', 'value': '2', 'name': 'c'}]")
        << one(QStringLiteral("c"), QStringLiteral("2"));
    // A whole browser's export: only the platform's records are its session.
    QTest::newRow("other sites' records left out")
        << QByteArray(R"([{"domain": ".taobao.com", "name": "a", "value": "1"},
                          {"domain": "www.tmall.com", "name": "b", "value": "2"},
                          {"domain": "login.TAOBAO.com", "name": "c", "value": "3"},
                          {"domain": "taobao.com", "name": "d", "value": "4"},
                          {"domain": ".nottaobao.com", "name": "e", "value": "5"},
                          {"domain": "taobao.com.example.net", "name": "f", "value": "6"},
                          {"domain": null, "name": "g", "value": "7"},
                          {"domain": "", "name": "h", "value": "8"},
                          {"name": "i", "value": "9"}])")
        << Entries{{a, QStringLiteral("1")},
                   {QStringLiteral("c"), QStringLiteral("3")},
                   {QStringLiteral("d"), QStringLiteral("4")},
                   {QStringLiteral("g"), QStringLiteral("7")},
                   {QStringLiteral("h"), QStringLiteral("8")},
                   {QStringLiteral("i"), QStringLiteral("9")}};
    // The row above keeps domains equal to the platform's or ending in it after a dot, in any
    // letter case, and keeps records whose domain is missing, null or empty, while look-alike
    // suffixes and unrelated hosts are dropped. This row shows the filter runs before same-name
    // merging, so a later record from another site cannot override the platform's value.
    QTest::newRow("same name on another site: the platform's value")
        << QByteArray(R"([{"domain": ".taobao.com", "name": "t", "value": "mine"},
                          {"domain": ".example.com", "name": "t", "value": "theirs"}])")
        << one(QStringLiteral("t"), QStringLiteral("mine"));
}

void TestCookieFile::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Entries, expected);
    const Result<CookieMap> r = cookiefile::parse(bytes);
    QVERIFY2(r.ok(), qPrintable(failure_text(r)));
    // A success carries no message, so failure_text is empty.
    QVERIFY(failure_text(r).isEmpty());
    QCOMPARE(r->entries(), expected);
}

void TestCookieFile::export_reads_like_written_form()
{
    // A browser cookie tool's export: more fields than name and value, numbers,
    // true/false/null and nested objects among them.
    const QByteArray exported = R"([
{
    "domain": ".taobao.com",
    "expirationDate": 1767225600.5,
    "hostOnly": false,
    "httpOnly": true,
    "name": "_m_h5_tk",
    "path": "/",
    "sameSite": null,
    "secure": true,
    "session": false,
    "storeId": "0",
    "value": "0123abcdef_1700000000000",
    "id": 1
},
{
    "domain": "login.taobao.com",
    "expirationDate": -1.5e+3,
    "hostOnly": true,
    "name": "\u6635\u79f0",
    "partitionKey": {"topLevelSite": "https:\/\/taobao.com", "hasCrossSiteAncestor": false},
    "tags": [1, -2.5E3, [], {}, null],
    "value": "a\"b'c\\d \u4e2d\ud83d\ude00\t",
    "id": 2
}
]
)";
    const Records records{{QStringLiteral("_m_h5_tk"), QStringLiteral("0123abcdef_1700000000000")},
                          {QStringLiteral("昵称"), QStringLiteral("a\"b'c\\d 中😀\t")}};

    const Result<CookieMap> fromExport = cookiefile::parse(exported);
    QVERIFY2(fromExport.ok(), qPrintable(failure_text(fromExport)));
    const Result<CookieMap> fromWritten = cookiefile::parse(cookiefile::to_text(records));
    QVERIFY2(fromWritten.ok(), qPrintable(failure_text(fromWritten)));
    QCOMPARE(fromExport->entries(), entries_of(records));
    QCOMPARE(*fromExport, *fromWritten);
}

void TestCookieFile::lone_surrogate_kept_as_written()
{
    // Half a character is read as it was written (never as something else that
    // could be sent in its place); the sender leaves such a cookie out.
    const Result<CookieMap> escaped =
        cookiefile::parse(R"([{'name': 'a', 'value': 'x\ud800y\udc00z\ud800\u0041\ud800\ud83d\ude00\U0000dfff'}])");
    QVERIFY2(escaped.ok(), qPrintable(failure_text(escaped)));
    const QString value = escaped->value(QStringLiteral("a"));
    QCOMPARE(value, QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y") + QChar(0xDC00) + QStringLiteral("z") +
                        QChar(0xD800) + QStringLiteral("A") + QChar(0xD800) + ucs({0x1F600}) + QChar(0xDFFF));
    // Confirms that the value really holds unpaired units rather than replacement characters.
    QVERIFY(!value.isValidUtf16());

    // A stray surrogate in memory goes through the writer and back unchanged.
    const QString stray = QStringLiteral("a") + QChar(0xD83D) + QStringLiteral("b");
    const Result<CookieMap> back = cookiefile::parse(cookiefile::to_text({{QStringLiteral("n"), stray}}));
    QVERIFY2(back.ok(), qPrintable(failure_text(back)));
    QCOMPARE(back->value(QStringLiteral("n")), stray);
}

void TestCookieFile::nesting_limit_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error"); // empty: accepted

    // The top list and the record are two levels; each extra "[" one more.
    QTest::newRow("32 levels") << nested(30, true) << QString();
    QTest::newRow("33 levels") << nested(31, true) << QStringLiteral("第 1 行第 65 列格式错误（嵌套超过 32 层）");
    // Deep inputs must fail with the same nesting message whether or not their brackets are ever
    // closed.
    QTest::newRow("100000 levels, closed") << nested(100000, true) << QStringLiteral("嵌套超过 32 层");
    QTest::newRow("100000 levels, never closed") << nested(100000, false) << QStringLiteral("嵌套超过 32 层");
    // Nesting through records counts the same as nesting through lists.
    QTest::newRow("records in records") << (QByteArray("[{'name': 'a', 'value': 'b', 'x': ") +
                                            QByteArray("{'k': ").repeated(50000) + "1" +
                                            QByteArray("}").repeated(50000) + "}]")
                                        << QStringLiteral("嵌套超过 32 层");
}

void TestCookieFile::nesting_limit()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const Result<CookieMap> r = cookiefile::parse(bytes);
    if (error.isEmpty()) {
        QVERIFY2(r.ok(), qPrintable(failure_text(r)));
        // Accepted rows must still yield the record's own name and value despite the deep extra
        // field.
        QCOMPARE(r->value(QStringLiteral("a")), QStringLiteral("b"));
    } else {
        QVERIFY(!r.ok());
        // contains() lets the deep rows give only the limit part of the message without a
        // position.
        QVERIFY2(failure_text(r).contains(error), qPrintable(failure_text(r)));
    }
}

void TestCookieFile::size_limit()
{
    // 4 MiB is 4,194,304 bytes.
    const int limit = 4 * 1024 * 1024;
    // One "[", 4,194,302 spaces and one "]" are exactly the limit and parse to an empty map.
    QByteArray atLimit = "[" + QByteArray(limit - 2, ' ') + "]";
    QCOMPARE(atLimit.size(), limit);
    const Result<CookieMap> fits = cookiefile::parse(atLimit);
    QVERIFY2(fits.ok(), qPrintable(failure_text(fits)));
    QVERIFY(fits->isEmpty());

    // One byte more, 4,194,305, is refused, and the message gives that count with thousands
    // separators.
    const QByteArray over = "[" + QByteArray(limit - 1, ' ') + "]";
    const Result<CookieMap> refused = cookiefile::parse(over);
    QVERIFY(!refused.ok());
    QCOMPARE(failure_text(refused),
             QStringLiteral("读取 cookie.txt 失败：文件过大（4,194,305 字节，上限 4 MiB），请删除该文件后重新登陆"));

    // A file on disk is refused by its size before it is read; the message gives that size.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(cookiefile::kFileName);
    // 4,194,305 plus 4,194,304 spaces make 8,388,609 bytes, the size the message must report.
    QVERIFY(put_file(path, over + QByteArray(limit, ' ')));
    QCOMPARE(failure_text(cookiefile::read(path)),
             QStringLiteral("读取 cookie.txt 失败：文件过大（8,388,609 字节，上限 4 MiB），请删除该文件后重新登陆"));

    // The writer refuses what the reader would refuse, and the old file stays.
    QVERIFY(put_file(path, "[]"));
    QString error;
    // The text would be a 27-byte prefix, 4,194,304 v's and "'}]", 4,194,334 bytes, so only the
    // leading digits are checked; the message must not echo the value.
    QVERIFY(!write_file(path, {{QStringLiteral("big"), QString(limit, QLatin1Char('v'))}}, &error));
    QVERIFY2(error.startsWith(QStringLiteral("保存 cookie.txt 失败：cookie 共 4,194,3")), qPrintable(error));
    QVERIFY(!error.contains(QStringLiteral("vvv")));
    // The refused write left the old "[]" untouched.
    QCOMPARE(read_all(path), QByteArray("[]"));
}

void TestCookieFile::record_limit()
{
    // Reading many distinct names is slow (see the reader), so the count is capped.
    const QByteArray record = "{'name': 'a', 'value': 'b'}, ";
    const QByteArray last = "{'name': 'z', 'value': 'y'}]";
    // 9,999 copies plus the last make 10,000 records, which are accepted; the copies of a merge
    // into one entry, so the cap counts records, not distinct names.
    const Result<CookieMap> fits = cookiefile::parse("[" + record.repeated(9999) + last);
    QVERIFY2(fits.ok(), qPrintable(failure_text(fits)));
    QCOMPARE(fits->entries(),
             (Entries{{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("z"), QStringLiteral("y")}}));

    // The 10,001st record starts at column 1 + 29 × 10,000 + 1 = 290,002, which the message
    // reports.
    const Result<CookieMap> refused = cookiefile::parse("[" + record.repeated(10000) + last);
    QVERIFY(!refused.ok());
    QCOMPARE(failure_text(refused),
             QStringLiteral("读取 cookie.txt 失败：记录超过 10000 条（第 10001 条在第 1 行第 290002 列），"
                            "请只导出淘宝的 cookie 或重新登陆"));

    // The writer refuses as many records as the reader would, and writes as many as it takes.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(cookiefile::kFileName);
    // Names n0 to n9999 are all distinct, so all 10,000 survive as entries.
    QVector<CookieRecord> records;
    for (int i = 0; i < 10000; ++i)
        records.append({QStringLiteral("n%1").arg(i), QStringLiteral("v")});
    QString error;
    QVERIFY2(write_file(path, records, &error), qPrintable(error));
    QCOMPARE(cookiefile::read(path).value().size(), 10000);
    const QByteArray written = read_all(path);
    records.append({QStringLiteral("one-more"), QStringLiteral("v")});
    // 10,001 records are refused, and the file keeps the bytes of the previous successful write.
    QVERIFY(!write_file(path, records, &error));
    QCOMPARE(error, QStringLiteral("保存 cookie.txt 失败：cookie 有 10001 条，超过上限 10000 条，"
                                   "请清除浏览器中的 cookie 后重新登陆"));
    QCOMPARE(read_all(path), written);
}

void TestCookieFile::parse_errors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fragment");

    QTest::newRow("empty file") << QByteArray() << QStringLiteral("读取 cookie.txt 失败：文件是空的，请重新登陆");
    QTest::newRow("white space only") << QByteArray(" \r\n\t") << QStringLiteral("：文件是空的，");
    QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF") << QStringLiteral("：文件是空的，");
    QTest::newRow("not a list") << QByteArray("{'name': 'a', 'value': 'b'}")
                                << QStringLiteral("第 1 行第 1 列格式错误（应以 \"[\" 开头）");
    QTest::newRow("not a list, after blank lines")
        << QByteArray("\n\n  x") << QStringLiteral("第 3 行第 3 列格式错误（应以 \"[\" 开头）");
    // The byte-order mark takes no column, so the x after one space is at column 2.
    QTest::newRow("byte-order mark not counted")
        << QByteArray("\xEF\xBB\xBF x") << QStringLiteral("第 1 行第 2 列格式错误（应以");
    // Positions are 1-based; when input ends early the column is one past the last character, so
    // this 28-character text reports column 29.
    QTest::newRow("missing ] at end") << QByteArray("[{'name': 'a', 'value': 'b'}")
                                      << QStringLiteral(
                                             "读取 cookie.txt 失败：第 1 行第 29 列格式错误（缺少 \"]\"），请重新登陆");
    QTest::newRow("lone [") << QByteArray("[") << QStringLiteral("第 1 行第 2 列格式错误（缺少 \"]\"）");
    QTest::newRow("missing ] of inner list")
        << QByteArray("[{'name': 'a', 'value': 'b', 'x': [") << QStringLiteral("第 1 行第 36 列格式错误（缺少 \"]\"）");
    QTest::newRow("missing }") << QByteArray("[{'name': 'a', 'value': 'b'")
                               << QStringLiteral("第 1 行第 28 列格式错误（缺少 \"}\"）");
    // The column is where the colon was expected, the quote of 'a' at column 10.
    QTest::newRow("missing :") << QByteArray("[{'name' 'a'}]")
                               << QStringLiteral("第 1 行第 10 列格式错误（缺少 \":\"）");
    QTest::newRow("key without quotes") << QByteArray("[{name: 'a'}]")
                                        << QStringLiteral("第 1 行第 3 列格式错误（应为带引号的字段名）");
    QTest::newRow("no comma between records") << QByteArray("[{'name': 'a', 'value': 'b'} {'name': 'c', 'value': 'd'}]")
                                              << QStringLiteral("第 1 行第 30 列格式错误（应为 \",\" 或 \"]\"）");
    QTest::newRow("no comma between fields") << QByteArray("[{'name': 'a' 'value': 'b'}]")
                                             << QStringLiteral("第 1 行第 15 列格式错误（应为 \",\" 或 \"}\"）");
    // A trailing comma in the list expects another value at the "]" (column 30), while in a record
    // it expects another key at the "}" (column 29).
    QTest::newRow("comma after last record")
        << QByteArray("[{'name': 'a', 'value': 'b'},]") << QStringLiteral("第 1 行第 30 列格式错误（此处应为一个值）");
    QTest::newRow("comma after last field") << QByteArray("[{'name': 'a', 'value': 'b',}]")
                                            << QStringLiteral("第 1 行第 29 列格式错误（应为带引号的字段名）");
    QTest::newRow("comma at end") << QByteArray("[{'name': 'a', 'value': 'b'},")
                                  << QStringLiteral("第 1 行第 30 列格式错误（缺少值）");
    // An unclosed text is reported at its opening quote, column 11, not at the end of input.
    QTest::newRow("text not closed") << QByteArray("[{'name': 'abc}]")
                                     << QStringLiteral("第 1 行第 11 列格式错误（文本缺少结尾的引号）");
    QTest::newRow("backslash at end") << QByteArray("[{'name': '\\")
                                      << QStringLiteral("第 1 行第 11 列格式错误（文本缺少结尾的引号）");
    // A raw line break is reported at its own position, column 13.
    QTest::newRow("line break inside text") << QByteArray("[{'name': 'a\nb', 'value': 'c'}]")
                                            << QStringLiteral("第 1 行第 13 列格式错误（文本中有未转义的换行）");
    // Escape errors point at the backslash, column 12 here.
    QTest::newRow("unknown escape") << QByteArray(R"([{'name': '\q', 'value': 'c'}])")
                                    << QStringLiteral("第 1 行第 12 列格式错误（无法识别的转义序列）");
    QTest::newRow("short x escape") << QByteArray(R"([{'name': '\x4', 'value': 'c'}])")
                                    << QStringLiteral("第 1 行第 12 列格式错误（\"\\x\" 之后应为 2 位十六进制数字）");
    QTest::newRow("bad u escape") << QByteArray(R"([{'name': '\u12g4', 'value': 'c'}])")
                                  << QStringLiteral("第 1 行第 12 列格式错误（\"\\u\" 之后应为 4 位十六进制数字）");
    QTest::newRow("bad low half of a pair") << QByteArray(R"([{'name': 'ab\ud83d\ude0', 'value': 'c'}])")
                                            << QStringLiteral("第 1 行第 20 列格式错误（\"\\u\" 之后应为 4 位");
    QTest::newRow("short U escape") << QByteArray(R"([{'name': '\U0001f60', 'value': 'c'}])")
                                    << QStringLiteral("第 1 行第 12 列格式错误（\"\\U\" 之后应为 8 位十六进制数字）");
    QTest::newRow("U escape beyond Unicode")
        << QByteArray(R"([{'name': '\U00110000', 'value': 'c'}])")
        << QStringLiteral("第 1 行第 12 列格式错误（\"\\U\" 转义超出 Unicode 范围）");
    // Number errors point at the first character where a digit was required: "1." has the point at
    // 36 and "}" at 37, "-" needs its digit at 36, and "1e+" needs one at 38, while "+1" fails at
    // the plus, which cannot start a value.
    QTest::newRow("point without digits") << QByteArray("[{'name': 'a', 'value': 'b', 'n': 1.}]")
                                          << QStringLiteral("第 1 行第 37 列格式错误（数字格式错误）");
    QTest::newRow("minus alone") << QByteArray("[{'name': 'a', 'value': 'b', 'n': -}]")
                                 << QStringLiteral("第 1 行第 36 列格式错误（数字格式错误）");
    QTest::newRow("exponent without digits") << QByteArray("[{'name': 'a', 'value': 'b', 'n': 1e+}]")
                                             << QStringLiteral("第 1 行第 38 列格式错误（数字格式错误）");
    QTest::newRow("plus sign") << QByteArray("[{'name': 'a', 'value': 'b', 'n': +1}]")
                               << QStringLiteral("第 1 行第 35 列格式错误（此处应为一个值）");
    QTest::newRow("unknown word") << QByteArray("[{'name': 'a', 'value': 'b', 'n': TRUE}]")
                                  << QStringLiteral("第 1 行第 35 列格式错误（此处应为一个值）");
    // Top-level elements that are not records are counted from 1 and reported with their own
    // position.
    QTest::newRow("element a number") << QByteArray("[1]")
                                      << QStringLiteral("第 1 条记录不是 {…} 记录（第 1 行第 2 列），请重新登陆");
    QTest::newRow("third element a text")
        << QByteArray("[{'name': 'a', 'value': '1'},\n {'name': 'b', 'value': '2'},\n 'c']")
        << QStringLiteral("第 3 条记录不是 {…} 记录（第 3 行第 2 列）");
    QTest::newRow("element a list") << QByteArray("[[]]") << QStringLiteral("第 1 条记录不是 {…} 记录");
    QTest::newRow("element null") << QByteArray("[null]") << QStringLiteral("第 1 条记录不是 {…} 记录");
    // A missing name or value is reported at the record's opening brace; the second record below
    // starts at column 31.
    QTest::newRow("empty record") << QByteArray("[{}]")
                                  << QStringLiteral("第 1 条记录缺少 \"name\" 字段（第 1 行第 2 列）");
    QTest::newRow("no name") << QByteArray("[{'value': 'b'}]") << QStringLiteral("第 1 条记录缺少 \"name\" 字段");
    QTest::newRow("second record without value") << QByteArray("[{'name': 'a', 'value': 'x'}, {'name': 'b'}]")
                                                 << QStringLiteral("第 2 条记录缺少 \"value\" 字段（第 1 行第 31 列）");
    QTest::newRow("name a number") << QByteArray("[{'name': 5, 'value': 'b'}]")
                                   << QStringLiteral("第 1 条记录的 \"name\" 不是文本");
    QTest::newRow("value null") << QByteArray("[{'name': 'a', 'value': null}]")
                                << QStringLiteral("第 1 条记录的 \"value\" 不是文本");
    QTest::newRow("value a record") << QByteArray("[{'name': 'a', 'value': {'v': 'b'}}]")
                                    << QStringLiteral("第 1 条记录的 \"value\" 不是文本");
    // Anything other than white space after the closing "]" is refused at its first character.
    QTest::newRow("text after the list") << QByteArray("[] x")
                                         << QStringLiteral("第 1 行第 4 列格式错误（列表结束后还有多余的内容）");
    QTest::newRow("second list") << QByteArray("[]\n[]")
                                 << QStringLiteral("第 2 行第 1 列格式错误（列表结束后还有多余的内容）");
    QTest::newRow("invalid UTF-8 byte")
        << QByteArray("[{'name': 'a',\n 'value': '\xFF'}]")
        << QStringLiteral(
               "读取 cookie.txt 失败：第 2 行第 12 列不是有效的 UTF-8 编码，请以 UTF-8 保存该文件或重新登陆");
    // Overlong forms, encoded surrogates, values above U+10FFFF and a sequence cut off by the end
    // of input are all refused.
    QTest::newRow("overlong UTF-8") << QByteArray("[\xC0\xAF]")
                                    << QStringLiteral("第 1 行第 2 列不是有效的 UTF-8 编码");
    QTest::newRow("UTF-8 surrogate") << QByteArray("['\xED\xA0\x80']")
                                     << QStringLiteral("第 1 行第 3 列不是有效的 UTF-8 编码");
    QTest::newRow("UTF-8 beyond U+10FFFF")
        << QByteArray("['\xF4\x90\x80\x80']") << QStringLiteral("第 1 行第 3 列不是有效的 UTF-8 编码");
    QTest::newRow("UTF-8 cut short") << QByteArray("['\xE4\xB8")
                                     << QStringLiteral("第 1 行第 3 列不是有效的 UTF-8 编码");
    // The explicit length of 6 keeps the NUL bytes; a UTF-16 mark is not a UTF-8 one, so the very
    // first byte is invalid.
    QTest::newRow("UTF-16 file") << QByteArray("\xFF\xFE[\0]\0", 6)
                                 << QStringLiteral("第 1 行第 1 列不是有效的 UTF-8 编码");
    // Columns count code points, so 中, 文 and 😀 take one column each and x lands at column 32.
    QTest::newRow("columns count characters") << QByteArray("[{'name': '中文😀', 'value': 'v'} x]")
                                              << QStringLiteral("第 1 行第 32 列格式错误（应为 \",\" 或 \"]\"）");
    QTest::newRow("CR LF is one line end")
        << QByteArray("[\r\n\r\n x]") << QStringLiteral("第 3 行第 2 列格式错误（此处应为一个值）");
    QTest::newRow("lone CR ends a line") << QByteArray("[\r\r x]")
                                         << QStringLiteral("第 3 行第 2 列格式错误（此处应为一个值）");
}

void TestCookieFile::parse_errors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fragment);
    const Result<CookieMap> r = cookiefile::parse(bytes);
    QVERIFY(!r.ok());
    QVERIFY2(failure_text(r).contains(fragment), qPrintable(failure_text(r)));
    // Every parse failure carries the same read prefix and closing advice, and it stays on a
    // single line.
    QVERIFY2(failure_text(r).startsWith(QStringLiteral("读取 cookie.txt 失败：")), qPrintable(failure_text(r)));
    QVERIFY2(failure_text(r).endsWith(QStringLiteral("重新登陆")), qPrintable(failure_text(r)));
    QVERIFY(!failure_text(r).contains(QLatin1Char('\n')) && !failure_text(r).contains(QLatin1Char('\r')));
}

void TestCookieFile::errors_never_show_values_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Each row holds a value or text fragment that the error must never echo.
    QTest::newRow("after a good record") << QByteArray("[{'name': 'sid', 'value': 'SECRET'}, 7]");
    QTest::newRow("quote inside") << QByteArray("[{'name': 'sid', 'value': 'SE'CRET'}]");
    QTest::newRow("not closed") << QByteArray("[{'name': 'sid', 'value': 'SECRET");
    QTest::newRow("line break") << QByteArray("[{'name': 'sid', 'value': 'SECRET\n'}]");
    QTest::newRow("bad escape") << QByteArray(R"([{'name': 'sid', 'value': 'SECRET\q'}])");
    QTest::newRow("bad hex") << QByteArray(R"([{'name': 'sid', 'value': 'SECRET\xZZ'}])");
    QTest::newRow("bad UTF-8") << QByteArray("[{'name': 'sid', 'value': 'SECRET\xFF'}]");
    QTest::newRow("no name") << QByteArray("[{'value': 'SECRET'}]");
    QTest::newRow("name not text") << QByteArray("[{'name': 1, 'value': 'SECRET'}]");
    QTest::newRow("trailing") << QByteArray("[{'name': 'sid', 'value': 'SECRET'}] SECRET");
}

void TestCookieFile::errors_never_show_values()
{
    QFETCH(QByteArray, bytes);
    const Result<CookieMap> r = cookiefile::parse(bytes);
    QVERIFY(!r.ok());
    QVERIFY(!failure_text(r).isEmpty());
    // "SE" and "CRET" catch a message quoting either side of the stray quote, and "\q" and "ZZ"
    // catch one quoting a bad escape.
    for (const QString &piece : {QStringLiteral("SECRET"), QStringLiteral("SE"), QStringLiteral("CRET"),
                                 QStringLiteral("\\q"), QStringLiteral("ZZ")})
        QVERIFY2(!failure_text(r).contains(piece), qPrintable(failure_text(r)));
}

void TestCookieFile::round_trip_data()
{
    QTest::addColumn<quint32>("seed");
    // Fixed seeds keep every run reproducible; the last seed is the largest quint32.
    for (const quint32 seed : {1u, 2u, 3u, 20240501u, 4294967295u})
        QTest::newRow(qPrintable(QString::number(seed))) << seed;
}

void TestCookieFile::round_trip()
{
    QFETCH(quint32, seed);

    // Characters that each take a different path through the writer and reader.
    QVector<char32_t> pool{'a',    'Z',    '0',    '_',    '=',    ' ',    '\'',    '"',     '\\',    '/',
                           '\t',   '\n',   '\r',   0x00,   0x01,   0x1F,   0x7F,    0x200B,  0x2028,  0x3000,
                           0xFEFF, 0xE000, 0x4E2D, 0x6587, 0x6DD8, 0x5B9D, 0x1F600, 0x1F375, 0xF0000, 0x10FFFF};
    // Adds every code point from U+0080 to U+00FF, covering C1 controls, escaped Latin-1 spaces
    // and raw Latin-1 letters.
    for (char32_t c = 0x80; c <= 0xFF; ++c)
        pool.append(c);

    QRandomGenerator rng(seed);
    const auto text = [&](int minLength, int maxLength) {
        QString s;
        // bounded() excludes its upper end, hence maxLength + 1.
        const int length = int(rng.bounded(minLength, maxLength + 1));
        for (int i = 0; i < length; ++i) {
            append_ucs(s, pool.at(int(rng.bounded(uint(pool.size())))));
        }
        return s;
    };

    Records records;
    QSet<QString> names;
    // Names must be distinct, since the map merges repeats and entries() would then be shorter
    // than records.
    while (records.size() < 300) {
        const QString name = text(1, 10);
        if (names.contains(name))
            continue;
        names.insert(name);
        records.append({name, text(0, 40)});
    }

    const QByteArray bytes = cookiefile::to_text(records);
    // Every line feed and carriage return in the data must have been escaped by the writer.
    QVERIFY(!bytes.contains('\n') && !bytes.contains('\r'));
    const Result<CookieMap> r = cookiefile::parse(bytes);
    QVERIFY2(r.ok(), qPrintable(failure_text(r)));
    // Order and every value must survive the trip unchanged.
    QCOMPARE(r->entries(), entries_of(records));
}

void TestCookieFile::unsent_lines_data()
{
    QTest::addColumn<QVector<QStringList>>("unsendable"); // names that cannot travel, call by call
    QTest::addColumn<QVector<QStringList>>("overLimit");  // names over a browser's limits, call by call
    QTest::addColumn<QStringList>("lines");

    // named() builds the line that names one cookie which cannot be sent.
    const auto named = [](const QString &name) { return unsentcookies::named_line(name, QStringLiteral("检测时")); };
    QStringList flood;
    for (int i = 0; i < 5000; ++i)
        flood << QStringLiteral("f%1").arg(i);
    // 5,000 over-limit names in one call give a single counted line, not one line per name.
    QTest::newRow("5,000 over the limit: one line")
        << QVector<QStringList>{{}} << QVector<QStringList>{flood}
        << QStringList{QStringLiteral("cookie.txt 中另有 5000 个 cookie 检测时未发送：超出浏览器对一个网站的上限"
                                      "（最多 180 个，每个不超过 4096 字节），登陆所需的 cookie 照常发送")};
    // The run remembers the names it has reported, so repeating them, or a subset of them, in
    // later calls adds nothing.
    QTest::newRow("the same again in a run: said once")
        << QVector<QStringList>{{}, {}, {}} << QVector<QStringList>{flood, flood, flood.mid(0, 10)}
        << QStringList{unsentcookies::over_limit_line(5000, QStringLiteral("检测时"))};
    // The second call holds f0 to f4; f0 to f2 were already reported, so only 2 are new.
    QTest::newRow("new ones later: counted then")
        << QVector<QStringList>{{}, {}} << QVector<QStringList>{flood.mid(0, 3), flood.mid(0, 5)}
        << QStringList{unsentcookies::over_limit_line(3, QStringLiteral("检测时")),
                       unsentcookies::over_limit_line(2, QStringLiteral("检测时"))};
    QStringList bad;
    for (int i = 0; i < 8; ++i)
        bad << QStringLiteral("b%1").arg(i);
    // The first call names b0 and b1, and the second names b2 to b4, reaching five in the run,
    // then counts b5 to b7 as 3; that call's over-limit line for f0 comes after its unsendable
    // lines.
    QTest::newRow("cannot travel: five named, the rest counted")
        << QVector<QStringList>{bad.mid(0, 2), bad} << QVector<QStringList>{{}, flood.mid(0, 1)}
        << QStringList{named(bad.at(0)),
                       named(bad.at(1)),
                       named(bad.at(2)),
                       named(bad.at(3)),
                       named(bad.at(4)),
                       QStringLiteral("cookie.txt 中另有 3 个 cookie 含有不能发送的字符，检测时未发送"),
                       unsentcookies::over_limit_line(1, QStringLiteral("检测时"))};
}

void TestCookieFile::unsent_lines()
{
    QFETCH(QVector<QStringList>, unsendable);
    QFETCH(QVector<QStringList>, overLimit);
    QFETCH(QStringList, lines);
    // All calls of a row go through one object, whose memory of reported names is what these rows
    // test.
    unsentcookies::Lines run(QStringLiteral("检测时"));
    QStringList said;
    for (int call = 0; call < unsendable.size(); ++call)
        said += run.lines(unsendable.at(call), overLimit.at(call));
    QCOMPARE(said, lines);
}

void TestCookieFile::read_file_errors()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(cookiefile::kFileName);

    // No file yet gives its own message, asking for a first login rather than for a new one.
    Result<CookieMap> r = cookiefile::read(path);
    QVERIFY(!r.ok());
    QCOMPARE(failure_text(r), QStringLiteral("读取 cookie.txt 失败：文件不存在，请先登陆账号"));

    // The message names the file that was read.
    r = cookiefile::read(dir.filePath(QStringLiteral("other.txt")));
    QCOMPARE(failure_text(r), QStringLiteral("读取 other.txt 失败：文件不存在，请先登陆账号"));

    QVERIFY(put_file(path, QByteArray("[{'name': 'a', 'value': 'b'}\n")));
    r = cookiefile::read(path);
    QVERIFY(!r.ok());
    QCOMPARE(failure_text(r), QStringLiteral("读取 cookie.txt 失败：第 2 行第 1 列格式错误（缺少 \"]\"），请重新登陆"));

    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // A folder cannot be read as a cookie file, and the message uses the folder's name.
    r = cookiefile::read(dir.filePath(QStringLiteral("folder")));
    QVERIFY(!r.ok());
    QVERIFY2(failure_text(r).startsWith(QStringLiteral("读取 folder 失败：")), qPrintable(failure_text(r)));
}

void TestCookieFile::write_then_read()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(cookiefile::kFileName);
    const Records records{{QStringLiteral("_m_h5_tk"), QStringLiteral("abc_123")},
                          {QStringLiteral("昵称"), QStringLiteral("it's \"我\"\\ 😀\u200b")},
                          {QStringLiteral("_tb_token_"), QString()}};
    QString error;
    QVERIFY2(write_file(path, records, &error), qPrintable(error));
    // The file holds exactly the bytes of to_text, with no trailing line end.
    QCOMPARE(read_all(path), cookiefile::to_text(records));

    const Result<CookieMap> r = cookiefile::read(path);
    QVERIFY2(r.ok(), qPrintable(failure_text(r)));
    QCOMPARE(r->entries(), entries_of(records));

    // The byte-order mark is added in front of the file's current bytes.
    QVERIFY(put_file(path, "\xEF\xBB\xBF" + read_all(path))); // as some editors save it
    QCOMPARE(cookiefile::read(path).value().entries(), entries_of(records));

    // Writing no records gives "[]", which reads as an empty map, not as an empty-file error.
    QVERIFY2(write_file(path, {}, &error), qPrintable(error));
    QCOMPARE(read_all(path), QByteArray("[]"));
    const Result<CookieMap> none = cookiefile::read(path);
    QVERIFY2(none.ok(), qPrintable(failure_text(none)));
    QVERIFY(none->isEmpty());
}

void TestCookieFile::write_new_file_is_owner_only()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(cookiefile::kFileName);
    // With no umask at all a plain new file would come out readable by everyone.
    const mode_t oldMask = ::umask(0);
    // The guard restores the process umask even when a check below fails and returns early.
    const auto restore = qScopeGuard([oldMask] { ::umask(oldMask); });
    QString error;
    QVERIFY2(write_file(path, {{QStringLiteral("sid"), QStringLiteral("v")}}, &error), qPrintable(error));
    // The file is 0600 despite the zero umask, so the writer must set the mode itself.
    QCOMPARE(mode_of(path), kOwnerOnly);
    QCOMPARE(read_all(path), QByteArray("[{'name': 'sid', 'value': 'v'}]"));
}

void TestCookieFile::write_replaces_existing_file()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(cookiefile::kFileName);
    // The old file is longer than the new text and is readable by group and others, so both the
    // truncation and the new mode are checked.
    QVERIFY(put_file(path, QByteArray(5000, 'x') + '\n'));
    QVERIFY(QFile::setPermissions(path, kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    const Records records{{QStringLiteral("first"), QStringLiteral("one")},
                          {QStringLiteral("second"), QStringLiteral("two")}};
    QString error;
    QVERIFY2(write_file(path, records, &error), qPrintable(error));
    QCOMPARE(read_all(path), QByteArray("[{'name': 'first', 'value': 'one'}, {'name': 'second', 'value': 'two'}]"));
    QCOMPARE(mode_of(path), kOwnerOnly);
    // No temporary file stays behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{cookiefile::kFileName});
}

void TestCookieFile::write_keeps_read_only_file_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("replaced");
    // The file's own write bits decide, for root too; a replaced file becomes owner-only.
    QTest::newRow("0644") << 0644 << true;
    // 0200 lacks read bits but still has the owner's write bit, so the file is replaced.
    QTest::newRow("0200") << 0200 << true;
    QTest::newRow("0444") << 0444 << false;
    QTest::newRow("0400") << 0400 << false;
}

void TestCookieFile::write_keeps_read_only_file()
{
    QFETCH(int, mode);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(cookiefile::kFileName);
    const QByteArray old = "[{'name': 'old', 'value': 'kept'}]";
    QVERIFY(put_file(path, old));
    // A raw chmod gives exact octal modes, compared below against st_mode.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    QString error;
    const bool written = write_file(path, {{QStringLiteral("new"), QStringLiteral("NEWVALUE")}}, &error);
    QCOMPARE(written, replaced);
    if (replaced) {
        QCOMPARE(mode_of(path), kOwnerOnly);
    } else {
        QCOMPARE(error, QStringLiteral("保存 cookie.txt 失败：文件是只读的，请检查该文件及所在文件夹能否写入后重试"));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The refused write left the mode exactly as set.
        QCOMPARE(int(st.st_mode & 07777), mode);
        ::chmod(QFile::encodeName(path).constData(), 0600);
        // The old contents are still there after the refusal.
        QCOMPARE(read_all(path), old);
    }
}

void TestCookieFile::write_fails_in_read_only_folder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(cookiefile::kFileName);
    const QByteArray old = "[{'name': 'old', 'value': 'kept'}]";
    QVERIFY(put_file(path, old));
    // ReadOnly comes from the test support header; the test requires ok() and prints why() when it
    // is false.
    const ReadOnly readOnly(dir.path());
    // A folder that cannot be made read-only is a broken test machine, not a
    // reason to leave the case out.
    QVERIFY2(readOnly.ok(), qPrintable(QStringLiteral("cannot make a folder read-only here: ") + readOnly.why()));

    QString error;
    QVERIFY(!write_file(path, {{QStringLiteral("new"), QStringLiteral("NEWVALUE")}}, &error));
    QVERIFY2(error.startsWith(QStringLiteral("保存 cookie.txt 失败：")), qPrintable(error));
    // The message is one line, does not echo the value, and leaves the old file and no other
    // entries in the folder.
    QVERIFY(!error.contains(QLatin1Char('\n')));
    QVERIFY(!error.contains(QStringLiteral("NEWVALUE")));
    QCOMPARE(read_all(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{cookiefile::kFileName});
}

void TestCookieFile::write_fails_when_disk_is_full_data()
{
    QTest::addColumn<int>("valueLength");
    // A short text waits in the file's buffer until it is flushed; a long one goes
    // to the disk at once and the write itself fails.
    QTest::newRow("cut short in the last flush") << 2000;
    QTest::newRow("cut short while writing") << 100000;
}

void TestCookieFile::write_fails_when_disk_is_full()
{
    QFETCH(int, valueLength);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(cookiefile::kFileName);
    const QByteArray old = "[{'name': 'old', 'value': 'kept'}]";
    QVERIFY(put_file(path, old));

    // A file size limit makes the disk refuse the data, as a full disk would;
    // it holds for root too.
    rlimit saved{};
    // Both the soft and the hard limit are saved so they can be restored as they were.
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops, to 1000 bytes; both the 2,000-character and the 100,000-character
    // values make the new text larger than that.
    small.rlim_cur = 1000;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    });

    QString error;
    const bool written =
        write_file(path, {{QStringLiteral("new"), QString(valueLength, QLatin1Char('v'))}}, &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY(!written);
    QVERIFY2(error.startsWith(QStringLiteral("保存 cookie.txt 失败：")), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
    // The failed write must leave the old bytes in place and no partial or temporary file.
    QCOMPARE(read_all(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{cookiefile::kFileName});
}

void TestCookieFile::write_fails_without_folder_data()
{
    QTest::addColumn<QString>("relative"); // below a fresh temporary folder
    QTest::addColumn<bool>("withError");
    QTest::newRow("missing folder") << QStringLiteral("missing/cookie.txt") << true;
    // A null error pointer must still give a plain failure without a crash.
    QTest::newRow("missing folder, no error wanted") << QStringLiteral("missing/cookie.txt") << false;
    QTest::newRow("folder in the file's place") << QStringLiteral("cookie.txt") << true;
}

void TestCookieFile::write_fails_without_folder()
{
    QFETCH(QString, relative);
    QFETCH(bool, withError);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(relative);
    // A name without a slash gets a folder created at that path, standing where the file should
    // be.
    if (!relative.contains(QLatin1Char('/')))
        QVERIFY(QDir(dir.path()).mkdir(relative));

    QString error;
    QVERIFY(!write_file(path, {{QStringLiteral("a"), QStringLiteral("b")}}, withError ? &error : nullptr));
    if (withError) {
        QVERIFY2(error.startsWith(QStringLiteral("保存 cookie.txt 失败：")), qPrintable(error));
        QVERIFY2(!error.contains(QLatin1Char('\n')), qPrintable(error));
    }
    // The failed write neither creates the missing folder nor replaces the folder that sits in the
    // file's place.
    QCOMPARE(QFileInfo(path).isDir(), !relative.contains(QLatin1Char('/')));
    // The folder holds no entries in the missing-folder rows and one, the blocking folder,
    // otherwise.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             relative.contains(QLatin1Char('/')) ? 0 : 1);
}

// Runs the tests without a GUI application object; the moc include below supplies the Q_OBJECT
// code for a class declared in this .cpp.
QTEST_GUILESS_MAIN(TestCookieFile)

#include "tst_cookiefile.moc"
