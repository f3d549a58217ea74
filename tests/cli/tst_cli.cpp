// The command-line program against the platform simulator, run as a separate
// process the way a timer runs it: no display, no locale, results on standard
// output, failures on standard error, and its exit status. Its fetch and run
// are compared with the window's own "获取列表" and "开始申请".

#include "catalogue/categories.h"
#include "catalogue/offerrow.h"
#include "qtcompat.h"
#include "session/cookiefile.h"
#include "testsupport.h"
#include "window/mainwindow.h"
#include "workers.h"

#include <QtTest>

#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QProcess>

#include <csignal>
#include <memory>

namespace {

// The environment of a timer: no display, no Qt platform, no locale; the
// times come out in UTC, so the tests can name them.
QProcessEnvironment timer_environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE",
                             "LC_MESSAGES", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    return env;
}

QString g_infoFile; // the simulator's information file for the demo program

// A run as the window's log shows it, from its first line, without the line
// the window adds at its end when the test's display has no desktop
// notifications (the command line tells only when asked).
QString run_in_log(const QString &log)
{
    QString run = log.mid(log.indexOf(QStringLiteral("开始申请操作")));
    run.remove(QRegularExpression(QStringLiteral("\n[^\n]*未显示桌面通知$")));
    return run;
}

// Runs the demo program in `dir` (the current folder when empty), and makes it
// work there: without -C it would work in its own demo folder.
void start_cli(QProcess &p, const QStringList &args, const QString &dir)
{
    const QString folder = dir.isEmpty() ? QDir::currentPath() : dir;
    p.setProcessEnvironment(timer_environment());
    p.setWorkingDirectory(folder);
    QStringList all{QStringLiteral("--platform-info"), g_infoFile};
    if (!args.contains(QStringLiteral("-C")) && !args.contains(QStringLiteral("--dir")))
        all << QStringLiteral("-C") << folder;
    p.start(QStringLiteral(QUORBEL_CLI_DEMO), all + args);
}

// A program run to its end with a plain environment.
Ran run_program(const QString &program, const QStringList &args, const QString &dir)
{
    QProcess p;
    p.setProcessEnvironment(timer_environment());
    p.setWorkingDirectory(dir);
    p.start(program, args);
    return finish(p, 60000);
}

Ran cli(const QStringList &args, const QString &dir = QString())
{
    QProcess p;
    start_cli(p, args, dir);
    return finish(p, 120000);
}

// Offer records for the simulator's catalogue: every kind of value the platform sends.
QByteArray record(const QByteArray &id, const QByteArray &title, const QByteArray &price, int units, int applicants)
{
    return offer_record(id, title, price, units, applicants);
}

const QByteArray kOffers = "[" + record("9007199254740993", "面膜A 礼盒装", "99", 2, 3) + "," +
                           record("\"5120034411\"", "面膜B\\t小样", "\"12.50\"", 1, 0) + "," +
                           record("101", "洁面C <&>\\\"", "100.0", 5, 200) + "," + record("102", "精华D", "5", 10, 20) +
                           "]";

// The same offers as the command prints them in JSON, by name: what the
// platform sent, as it sent it, then the window's texts.
QString json_offer(const QString &sent, const QString &odds, const QString &perMille)
{
    return QStringLiteral("{") + sent.left(sent.indexOf(QStringLiteral(",\"id\":"))) +
           QStringLiteral(",\"start\":1700000099999,\"end\":1700600000000,\"picture\":\"//127.0.0.1:1/pic/1.jpg\"") +
           sent.mid(sent.indexOf(QStringLiteral(",\"id\":"))) +
           QStringLiteral(",\"start_text\":\"2023-11-14 22:14\",\"end_text\":\"2023-11-21 20:53\",\"odds_text\":\"") +
           odds + QStringLiteral("\",\"odds_per_mille\":") + perMille +
           QStringLiteral(",\"picture_url\":\"https://127.0.0.1:1/pic/1.jpg\"}");
}

const QMap<QString, QString> kJson{
    {QStringLiteral("A"),
     json_offer(
         QStringLiteral("\"title\":\"面膜A 礼盒装\",\"price\":99,\"units\":2,\"applicants\":3,\"id\":9007199254740993"),
         QStringLiteral("666.67"), QStringLiteral("666.6666666666666"))},
    {QStringLiteral("B"),
     json_offer(QStringLiteral("\"title\":\"面膜B\\t小样\",\"price\":\"12.50\",\"units\":1,\"applicants\":0,"
                               "\"id\":\"5120034411\""),
                QStringLiteral("暂无人申请"), QStringLiteral("null"))},
    {QStringLiteral("C"),
     json_offer(QStringLiteral("\"title\":\"洁面C <&>\\\"\",\"price\":100.0,\"units\":5,\"applicants\":200,\"id\":101"),
                QStringLiteral("25.00"), QStringLiteral("25.0"))},
    {QStringLiteral("D"),
     json_offer(QStringLiteral("\"title\":\"精华D\",\"price\":5,\"units\":10,\"applicants\":20,\"id\":102"),
                QStringLiteral("500.00"), QStringLiteral("500.0"))},
};

QStringList json_of(const QString &names)
{
    QStringList out;
    for (const QChar c : names)
        out << kJson.value(QString(c));
    return out;
}

// What the program says in a folder without cookie.txt; the test puts the
// folder in place of "{folder}".
QString no_session()
{
    return QStringLiteral("文件夹“%1”中没有保存的登陆（没有 cookie.txt）：请在此文件夹中启动 quorbel 用“登陆账号”"
                          "登陆，用 quorbel-cli import 从浏览器导入登陆，或把浏览器导出的 cookie 存为其中的 cookie.txt")
        .arg(QStringLiteral("{folder}"));
}

// The messages of one offer whose calls both succeed, as the command's lines:
// each message is written as a line of its own, its line breaks kept.
QStringList succeeded_lines(const QString &title)
{
    QStringList lines = QString(succeeded(title).join(u'\n') + u'\n').split(u'\n');
    lines.removeLast();
    return lines;
}

// The line a run's output ends with: the day's successful applications in the folder's journal.
QString counted(int successes) { return QStringLiteral("今日已成功申请 %1 项（每天最多 15 项）").arg(successes); }

QStringList ids_of_json_lines(const QStringList &lines)
{
    static const QRegularExpression id(QStringLiteral(",\"id\":\"?([^\",]*)\"?,"));
    QStringList out;
    for (const QString &line : lines)
        out << id.match(line).captured(1);
    return out;
}

// A file's bytes and the time it was last written: what "unchanged" means.
QString fingerprint(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(none)");
    return QString::fromLatin1(f.readAll().toBase64()) + u' ' +
           QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch());
}

enum class Setup {
    Session,         // a live session in cookie.txt
    NoCookieFile,    // no cookie.txt at all
    BadCookieFile,   // cookie.txt that is not a cookie list
    Expired,         // the session has ended at the platform
    NoH5Token,       // a live session whose cookie.txt lacks _m_h5_tk
    AccountNoAnswer, // the account page hangs up
    AccountDown,     // the account page answers 500
    SearchNoAnswer,  // the search hangs up
    Applied101,      // the offer 101 has been applied for already
    ConfigFilters,   // config.ini: keep 精华 and 洁面, sort by price down
    DoubleListed,    // the test offers under two queries
    WholeCatalogue,  // the test offers are the whole catalogue
    ConfigFolder,    // config.ini is a folder: nothing in it can be read
    ConfigNotUtf8,   // config.ini is not UTF-8 text
    ConfigNoSort,    // config.ini: keep 精华 and 洁面, but no sort order
    LargeExport,     // a browser's export of 12 KiB: other sites' records, 152 of the platform's, the session last
    HugeExport,      // 5,000 cookies of the platform's, then the session
    AccountVerify,   // the account page sends to the platform's verification page
    ApplyRefused,    // every application is refused by the platform's rules
    ApplyExpired,    // every application is answered: the session has expired
    ApplyDown,       // every application meets a server error
    ApplyBusy,       // the second application is told to slow down
};

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { scratch.reset(); }

    void usage_data();
    void usage();
    void check_data();
    void check();
    void categories();
    void fetch_data();
    void fetch();
    void apply_data();
    void apply();
    void sameAsWindow();
    void sameWordsAsWindow_data();
    void sameWordsAsWindow();
    void answersKept();
    void twoAccounts();
    void demoHasAFolderOfItsOwn();
    void demoWithoutSimulator();
    void interrupt_data();
    void interrupt();

private:
    void prepare(Setup setup);

    std::unique_ptr<ScratchDir> scratch;
    QTemporaryDir infoDir;
};

void TestCli::initTestCase()
{
    // Chinese arguments reach the program as UTF-8 whatever locale the tests run in.
    qtcompat::take_local_text_as_utf8();
    g_infoFile = write_simulator_info(infoDir.path());
}

void TestCli::init()
{
    the_simulator().reset();
    scratch.reset(new ScratchDir);
}

void TestCli::prepare(Setup setup)
{
    Simulator &sim = the_simulator();
    sim.control_raw(QStringLiteral("/__sim/catalogue"), "{\"query\":\"cateId2=6\",\"offers\":" + kOffers + "}");
    CookieMap cookies = sim.new_session();
    switch (setup) {
    case Setup::NoCookieFile:
        return;
    case Setup::BadCookieFile:
        scratch->write(QStringLiteral("cookie.txt"), "this is not a cookie list");
        return;
    case Setup::NoH5Token: {
        CookieMap without;
        for (const CookieMap::Entry &e : cookies) {
            if (e.first != QLatin1String("_m_h5_tk"))
                without.insert(e.first, e.second);
        }
        cookies = without;
        break;
    }
    case Setup::Expired:
        sim.expire_sessions();
        break;
    case Setup::AccountNoAnswer:
        sim.fault(QStringLiteral("/my_taobao.htm"), QStringLiteral("close"));
        break;
    case Setup::AccountDown:
        sim.fault(QStringLiteral("/my_taobao.htm"), QStringLiteral("status500"));
        break;
    case Setup::SearchNoAnswer:
        sim.fault(QStringLiteral("/api3/call"), QStringLiteral("close"));
        break;
    case Setup::Applied101:
        sim.control_raw(QStringLiteral("/__sim/applied"), "{\"ids\":[101]}");
        break;
    case Setup::ConfigFilters:
        scratch->write(QStringLiteral("config.ini"), QStringLiteral("[保留]\n关键词 = 精华,洁面\n开关 = 2\n\n[排除]\n"
                                                                    "关键词 = 小样\n开关 = 0\n\n[排序]\n方式 = -3\n\n")
                                                         .toUtf8());
        break;
    case Setup::ConfigFolder:
        QVERIFY(QDir(scratch->path()).mkdir(QStringLiteral("config.ini")));
        break;
    case Setup::ConfigNotUtf8:
        scratch->write(QStringLiteral("config.ini"),
                       "[\xb1\xa3\xc1\xf4]\n\xb9\xd8\xbc\xfc\xb4\xca = \xbe\xab\xbb\xaa\n");
        break;
    case Setup::ConfigNoSort:
        scratch->write(QStringLiteral("config.ini"), QStringLiteral("[保留]\n关键词 = 精华,洁面\n开关 = 2\n\n[排除]\n"
                                                                    "关键词 = 小样\n开关 = 0\n\n")
                                                         .toUtf8());
        break;
    case Setup::DoubleListed:
        sim.control_raw(QStringLiteral("/__sim/catalogue"), "{\"query\":\"cateId2=2\",\"offers\":" + kOffers + "}");
        break;
    case Setup::WholeCatalogue:
        sim.control_raw(QStringLiteral("/__sim/catalogue"), "{\"query\":\"\",\"offers\":" + kOffers + "}");
        break;
    case Setup::LargeExport:
    case Setup::HugeExport: {
        // As a browser's cookie tool exports them, each record with its domain.
        const QString platform = QLatin1Char('.') + sim.domain();
        QJsonArray records;
        const auto add = [&](const QString &domain, const QString &name, const QString &value) {
            records.append(QJsonObject{{QStringLiteral("domain"), domain},
                                       {QStringLiteral("name"), name},
                                       {QStringLiteral("value"), value},
                                       {QStringLiteral("path"), QStringLiteral("/")}});
        };
        const bool large = setup == Setup::LargeExport;
        for (int i = 0; i < (large ? 152 : 5000); ++i)
            add(large ? platform : QString(), QStringLiteral("ck%1").arg(i, 4, 10, QLatin1Char('0')),
                QString(large ? 50 : 8, u'v'));
        for (const CookieMap::Entry &e : cookies) {
            add(platform, e.first, e.second);
            if (large) // another site's cookie of the same name is not the session's
                add(QStringLiteral(".other.example"), e.first, QStringLiteral("theirs"));
        }
        scratch->write(QStringLiteral("cookie.txt"), QJsonDocument(records).toJson(QJsonDocument::Compact));
        return;
    }
    case Setup::AccountVerify:
        sim.fault(QStringLiteral("/my_taobao.htm"), QStringLiteral("verify"));
        break;
    case Setup::ApplyRefused:
        sim.fault(kApplyPath, QStringLiteral("ret"),
                  {{QStringLiteral("ret"), QStringLiteral("FAIL_BIZ_APPLY_CHECK_FAIL::apply check fail")}});
        break;
    case Setup::ApplyExpired:
        sim.fault(kApplyPath, QStringLiteral("ret"),
                  {{QStringLiteral("ret"), QStringLiteral("FAIL_SYS_SESSION_EXPIRED::Session过期")}});
        break;
    case Setup::ApplyDown:
        sim.fault(kApplyPath, QStringLiteral("status500"));
        break;
    case Setup::ApplyBusy:
        sim.fault(kApplyPath, QStringLiteral("ret"),
                  {{QStringLiteral("ret"), QStringLiteral("RGV587_ERROR::SM::哎哟喂,被挤爆啦,请稍后重试")},
                   {QStringLiteral("after"), 1},
                   {QStringLiteral("times"), 1}});
        break;
    case Setup::Session:
        break;
    }
    write_cookie_file(cookies);
}

// ---- the command line itself ------------------------------------------------

void TestCli::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out"); // what standard output holds
    QTest::addColumn<QString>("err"); // what the one line of standard error holds

    const auto row = [](const char *name, const QStringList &args, int code, const QString &out, const QString &err) {
        QTest::newRow(name) << args << code << out << err;
    };
    const QString none;
    row("program help", {QStringLiteral("--help")}, 0, QStringLiteral("130  被 Ctrl+C"), none);
    row("command help", {QStringLiteral("fetch"), QStringLiteral("--help")}, 0, QStringLiteral("--sort <ORDER>"), none);
    row("help before command", {QStringLiteral("-h"), QStringLiteral("apply")}, 0, QStringLiteral("--dry-run"), none);
    row("version", {QStringLiteral("--version")}, 0,
        QStringLiteral("quorbel-cli-demo ") + QStringLiteral(QUORBEL_VERSION), none);
    row("no command", {}, 64, none, QStringLiteral("没有给出命令"));
    row("unknown command", {QStringLiteral("frobnicate")}, 64, none, QStringLiteral("没有命令“frobnicate”"));
    row("unknown option", {QStringLiteral("fetch"), QStringLiteral("--all"), QStringLiteral("--bogus")}, 64, none,
        QStringLiteral("未知的选项“--bogus”"));
    row("missing value", {QStringLiteral("fetch"), QStringLiteral("--all"), QStringLiteral("--sort")}, 64, none,
        QStringLiteral("选项“--sort”缺少值"));
    row("no category", {QStringLiteral("fetch")}, 64, none, QStringLiteral("请至少选择一项商品分类！"));
    row("unknown category", {QStringLiteral("fetch"), QStringLiteral("-c"), QStringLiteral("美容护肤/腮红")}, 64, none,
        QStringLiteral("没有分类“美容护肤/腮红”"));
    row("ambiguous category", {QStringLiteral("fetch"), QStringLiteral("-c"), QStringLiteral("其它")}, 64, none,
        QStringLiteral("分类“其它”不止一个，请写全名：服装配饰/其它、"));
    row("unknown sort",
        {QStringLiteral("fetch"), QStringLiteral("--all"), QStringLiteral("--sort"), QStringLiteral("best")}, 64, none,
        QStringLiteral("没有排序“best”"));
    row("unknown format", {QStringLiteral("fetch"), QStringLiteral("--all"), QStringLiteral("--format=xml")}, 64, none,
        QStringLiteral("没有输出格式“xml”"));
    row("empty keyword", {QStringLiteral("fetch"), QStringLiteral("--all"), QStringLiteral("--keep=")}, 64, none,
        QStringLiteral("--keep 的关键词不能为空"));
    row("max beyond the day",
        {QStringLiteral("apply"), QStringLiteral("--all"), QStringLiteral("--max"), QStringLiteral("16")}, 64, none,
        QStringLiteral("--max 应为 1 到 15 之间的整数，而不是“16”"));
    row("extra argument", {QStringLiteral("check"), QStringLiteral("now")}, 64, none,
        QStringLiteral("多余的参数“now”"));
    row("missing folder", {QStringLiteral("-C"), QStringLiteral("no-such-folder"), QStringLiteral("check")}, 2, none,
        QStringLiteral("无法进入文件夹“no-such-folder”"));
}

void TestCli::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    prepare(Setup::Session);
    const Ran r = cli(args);
    QUORBEL_COMPARE_EXIT(r, code);
    if (out.isEmpty())
        QCOMPARE(r.out, QString());
    else
        QVERIFY2(r.out.contains(out), qPrintable(r.out));
    if (err.isEmpty()) {
        QCOMPARE(r.err, QString());
    } else {
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
        QCOMPARE(r.err.count(u'\n'), 1);
        QVERIFY(r.err.endsWith(u'\n'));
    }
    QCOMPARE(the_simulator().requests().size(), 0); // nothing was asked before the command line was right
}

void TestCli::check_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // its beginning

    const QString none;
    QTest::newRow("logged in") << Setup::Session << 0 << QStringLiteral("正常登陆状态!\n") << none;
    QTest::newRow("expired") << Setup::Expired << 1 << QStringLiteral("账号已失效，请重新登陆 ！\n") << none;
    QTest::newRow("no cookie.txt") << Setup::NoCookieFile << 1 << no_session() + u'\n' << none;
    QTest::newRow("bad cookie.txt") << Setup::BadCookieFile << 2 << none
                                    << QStringLiteral("检测失败：读取 cookie.txt 失败：第 1 行");
    QTest::newRow("no answer") << Setup::AccountNoAnswer << 2 << none << QStringLiteral("检测失败：无法访问账号页面，");
    QTest::newRow("server error") << Setup::AccountDown << 2 << none
                                  << QStringLiteral("检测失败：服务器出错（HTTP 500），请稍后重试\n");
    QTest::newRow("a large export, the session last")
        << Setup::LargeExport << 0 << QStringLiteral("正常登陆状态!\n") << none;
    QTest::newRow("5,000 cookies: one line") << Setup::HugeExport << 0 << QStringLiteral("正常登陆状态!\n")
                                             << QStringLiteral("cookie.txt 中另有 4824 个 cookie 检测时未发送：超出"
                                                               "浏览器对一个网站的上限（最多 180 个，每个不超过 4096 "
                                                               "字节），登陆所需的 cookie 照常发送\n");
    QTest::newRow("verification page") << Setup::AccountVerify << 2 << none
                                       << QStringLiteral("平台要求验证：请在浏览器中打开 https://127.0.0.1:");
}

void TestCli::check()
{
    QFETCH(Setup, setup);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    prepare(setup);
    out.replace(QStringLiteral("{folder}"), scratch->path());
    const QString before = fingerprint(scratch->file(QStringLiteral("cookie.txt")));
    const Ran r = cli({QStringLiteral("check")});
    QUORBEL_COMPARE_EXIT(r, code);
    QCOMPARE(r.out, out);
    QVERIFY2(err.isEmpty() ? r.err.isEmpty() : r.err.startsWith(err), qPrintable(r.err));
    QVERIFY(r.err.count(u'\n') <= 1);
    QCOMPARE(fingerprint(scratch->file(QStringLiteral("cookie.txt"))), before);
    QVERIFY(!scratch->exists(QStringLiteral("config.ini")));
}

void TestCli::categories()
{
    prepare(Setup::Session);
    const Ran r = cli({QStringLiteral("categories")});
    QUORBEL_COMPARE_EXIT(r, 0);
    QCOMPARE(r.err, QString());
    const QStringList lines = r.outLines();
    QCOMPARE(lines.size(), catalogue::kLeaves);
    QCOMPARE(lines.first().simplified(), QStringLiteral("美容护肤/眼霜 q=眼霜"));
    QCOMPARE(lines.at(78).simplified(), QStringLiteral("家用电器/个人护理 cateId2=113"));
    QCOMPARE(lines.at(96).simplified(), QStringLiteral("其它试用/个人护理 cateId2=15014"));
    for (int p = 0; p < lines.size(); ++p) {
        // Each name and each query typed back picks that one leaf.
        const QStringList parts = lines.at(p).split(u' ', Qt::SkipEmptyParts);
        QCOMPARE(parts.size(), 2);
        for (const QString &typed : parts) {
            const catalogue::CategoryPick pick = catalogue::find_category(typed);
            QCOMPARE(int(pick.kind), int(catalogue::CategoryPick::Kind::Leaf));
            QCOMPARE(pick.position, p);
        }
    }

    // The names are the window's: its tree shows the same labels, its table the same headers.
    MainWindow w;
    for (int g = 0; g < w.treeWidget->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = w.treeWidget->topLevelItem(g);
        QCOMPARE(group->text(0), catalogue::kGroupLabels.at(g));
        for (int l = 0; l < group->childCount(); ++l) {
            QCOMPARE(catalogue::leaf_name(catalogue::leaf_position(g, l)),
                     group->text(0) + u'/' + group->child(l)->text(0));
        }
    }
    // The form's table has a header for every field; the window shows those up to the end time.
    QMainWindow bare;
    Ui_MainWindow layout;
    layout.setupUi(&bare);
    for (int f = 0; f < kOfferFields; ++f)
        QCOMPARE(layout.tableWidget->horizontalHeaderItem(f)->text(), offer::header(f));
    for (int f = 0; f < w.tableWidget->columnCount(); ++f)
        QCOMPARE(w.tableWidget->horizontalHeaderItem(f)->text(), offer::header(f));
}

// ---- fetch and apply ---------------------------------------------------------

void TestCli::fetch_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("out"); // the lines of standard output
    QTest::addColumn<QString>("err");     // what standard error holds (empty: nothing)

    const QStringList mask{QStringLiteral("fetch"), QStringLiteral("-c"), QStringLiteral("美容护肤/面膜")};
    const QStringList json = mask + QStringList{QStringLiteral("--format"), QStringLiteral("json")};
    const QString none;
    QTest::newRow("as delivered") << Setup::Session << json << 0 << json_of(QStringLiteral("ABCD")) << none;
    QTest::newRow("by price") << Setup::Session << json + QStringList{QStringLiteral("--sort"), QStringLiteral("price")}
                              << 0 << json_of(QStringLiteral("DBAC")) << none;
    QTest::newRow("best odds first") << Setup::Session
                                     << json + QStringList{QStringLiteral("--sort"), QStringLiteral("-odds")} << 0
                                     << json_of(QStringLiteral("BADC")) << none;
    QTest::newRow("worst odds first") << Setup::Session << json + QStringList{QStringLiteral("--sort=odds")} << 0
                                      << json_of(QStringLiteral("CDAB")) << none;
    QTest::newRow("keep and exclude") << Setup::Session
                                      << json + QStringList{QStringLiteral("--keep"), QStringLiteral("面膜"),
                                                            QStringLiteral("--exclude"), QStringLiteral("小样")}
                                      << 0 << json_of(QStringLiteral("A")) << none;
    QTest::newRow("config.ini") << Setup::ConfigFilters << json << 0 << json_of(QStringLiteral("CD")) << none;
    QTest::newRow("config.ini, other sort")
        << Setup::ConfigFilters << json + QStringList{QStringLiteral("--sort"), QStringLiteral("start")} << 0
        << json_of(QStringLiteral("DC")) << none;
    QTest::newRow("applied left out") << Setup::Applied101 << json << 0 << json_of(QStringLiteral("ABD")) << none;
    QTest::newRow("found twice, listed once")
        << Setup::DoubleListed << json + QStringList{QStringLiteral("-c"), QStringLiteral("洁面")} << 0
        << json_of(QStringLiteral("ABCD")) << none;
    QStringList everyGroup{QStringLiteral("fetch"), QStringLiteral("--format=json")};
    for (const QString &group : catalogue::kGroupLabels)
        everyGroup << QStringLiteral("-c") << group;
    QTest::newRow("all") << Setup::WholeCatalogue
                         << QStringList{QStringLiteral("fetch"), QStringLiteral("--all"),
                                        QStringLiteral("--format=json")}
                         << 0 << json_of(QStringLiteral("ABCD")) << none;
    QTest::newRow("every group, the whole catalogue")
        << Setup::WholeCatalogue << everyGroup << 0 << json_of(QStringLiteral("ABCD")) << none;
    QTest::newRow("progress when asked") << Setup::Session << json + QStringList{QStringLiteral("--verbose")} << 0
                                         << json_of(QStringLiteral("ABCD"))
                                         << QStringLiteral("正在获取第1页商品信息...\n");

    QTest::newRow("table") << Setup::Session << mask + QStringList{QStringLiteral("--keep"), QStringLiteral("精华")}
                           << 0
                           << QStringList{QStringLiteral("商品名称  价格  份数  申请人数  中奖率‰  开始时间"
                                                         "          结束时间          id"),
                                          QStringLiteral("精华D     5     10    20        500.00   2023-11-14 22:14  "
                                                         "2023-11-21 20:53  102")}
                           << none;
    QTest::newRow("tsv") << Setup::Session
                         << mask + QStringList{QStringLiteral("--keep=面膜B"), QStringLiteral("--format=tsv")} << 0
                         << QStringList{QStringLiteral(
                                            "商品名称\t价格\t份数\t申请人数\t中奖率‰\t开始时间\t结束时间\t图片\tid"),
                                        QStringLiteral("面膜B\\t小样\t12.50\t1\t0\t暂无人申请\t2023-11-14 22:14\t"
                                                       "2023-11-21 20:53\thttps://127.0.0.1:1/pic/1.jpg\t5120034411")}
                         << none;

    QTest::newRow("no cookie.txt") << Setup::NoCookieFile << json << 1 << QStringList() << no_session() + u'\n';
    // Without the filters the user saved, a run would list and apply for what the user excluded.
    const QString refused =
        QStringLiteral("。没有你的筛选和排序设置，本次未获取也未申请：请修复或删除该文件，或在命令行给出 ");
    QTest::newRow("config.ini a folder") << Setup::ConfigFolder << json << 2 << QStringList()
                                         << refused + QStringLiteral("--keep、--exclude 和 --sort\n");
    QTest::newRow("config.ini a folder, every setting given")
        << Setup::ConfigFolder
        << json + QStringList{QStringLiteral("--keep=面膜"), QStringLiteral("--exclude=小样"),
                              QStringLiteral("--sort=price")}
        << 0 << json_of(QStringLiteral("A")) << QStringLiteral("。本次用到的设置都已读到或由命令行给出\n");
    QTest::newRow("config.ini a folder, a setting missing")
        << Setup::ConfigFolder << json + QStringList{QStringLiteral("--keep=面膜"), QStringLiteral("--sort=price")} << 2
        << QStringList() << refused + QStringLiteral("--exclude\n");
    QTest::newRow("config.ini not UTF-8") << Setup::ConfigNotUtf8 << json << 2 << QStringList()
                                          << QStringLiteral("读取 config.ini 有误：文件不是有效的 UTF-8 文本") +
                                                 refused + QStringLiteral("--keep、--exclude 和 --sort\n");
    QTest::newRow("config.ini without a sort order")
        << Setup::ConfigNoSort << json << 2 << QStringList()
        << QStringLiteral("读取 config.ini 有误：缺少 [排序] 方式") + refused + QStringLiteral("--sort\n");
    QTest::newRow("config.ini without a sort order, --sort given")
        << Setup::ConfigNoSort << json + QStringList{QStringLiteral("--sort=-price")} << 0
        << json_of(QStringLiteral("CD")) << QStringLiteral("。本次用到的设置都已读到或由命令行给出\n");
    QTest::newRow("logged out") << Setup::Expired << json << 1 << QStringList()
                                << QStringLiteral("；账号已失效，请重新登陆 ！\n");
    QTest::newRow("no answer") << Setup::SearchNoAnswer << json << 2 << QStringList()
                               << QStringLiteral("获取商品列表失败（cateId2=6，第 1 页）：");
    QTest::newRow("a large export, the session last")
        << Setup::LargeExport << json << 0 << json_of(QStringLiteral("ABCD")) << none;
    QTest::newRow("5,000 cookies: one line")
        << Setup::HugeExport << json + QStringList{QStringLiteral("--verbose")} << 0 << json_of(QStringLiteral("ABCD"))
        << QStringLiteral("\ncookie.txt 中另有 4824 个 cookie 获取列表时未发送：");
}

void TestCli::fetch()
{
    QFETCH(Setup, setup);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QStringList, out);
    QFETCH(QString, err);
    prepare(setup);
    err.replace(QStringLiteral("{folder}"), scratch->path());
    const Ran r = cli(args);
    QUORBEL_COMPARE_EXIT(r, code);
    QCOMPARE(r.outLines(), out);
    if (err.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
    if (code != 0)
        QCOMPARE(r.err.count(u'\n'), 1);
    QCOMPARE(r.err.count(QStringLiteral("cookie.txt 中另有")), err.count(QStringLiteral("cookie.txt 中另有")));
    if (r.err.contains(QStringLiteral("本次未获取也未申请")))
        QCOMPARE(the_simulator().requests().size(), 0); // refused before any call
    QCOMPARE(calls_to(the_simulator().requests(), QStringLiteral("/h5/")), 0);
}

void TestCli::apply_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("out");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QStringList>("applied"); // the ids the platform accepted, oldest first
    QTest::addColumn<int>("dailyLimit");      // applications the platform takes a day
    QTest::addColumn<int>("calls");           // gateway calls the platform saw

    const QStringList apply{QStringLiteral("apply"), QStringLiteral("-c"), QStringLiteral("cateId2=6"),
                            QStringLiteral("--sort"), QStringLiteral("-odds")};
    const QString none;
    QStringList two{QStringLiteral("开始申请操作"), QString()};
    two << succeeded_lines(QStringLiteral("面膜B\t小样")) << succeeded_lines(QStringLiteral("面膜A 礼盒装"))
        << counted(2);
    QTest::newRow("two of four") << Setup::Session << apply + QStringList{QStringLiteral("--max=2")} << 0 << two << none
                                 << QStringList{QStringLiteral("5120034411"), QStringLiteral("9007199254740993")} << 15
                                 << 4;

    QStringList refused{QStringLiteral("开始申请操作"), QString()};
    refused << succeeded_lines(QStringLiteral("面膜B\t小样")) << succeeded_lines(QStringLiteral("面膜A 礼盒装"))
            << succeeded_lines(QStringLiteral("精华D"));
    refused << QString() << QStringLiteral("开始收藏店铺任务") << QStringLiteral("    完成") << QString() << QString()
            << QStringLiteral("开始申请试用商品： 洁面C <&>\"")
            << QStringLiteral("    申请失败已达到今日申请上限或该商品已申请过！") << counted(3);
    QTest::newRow("the day's limit") << Setup::Session << apply << 0 << refused << none
                                     << QStringList{QStringLiteral("5120034411"), QStringLiteral("9007199254740993"),
                                                    QStringLiteral("102")}
                                     << 3 << 8;

    QTest::newRow("dry run") << Setup::Session
                             << apply + QStringList{QStringLiteral("--dry-run"), QStringLiteral("--max=3"),
                                                    QStringLiteral("--format=json")}
                             << 0 << json_of(QStringLiteral("BAD")) << none << QStringList() << 15 << 0;

    QTest::newRow("logged out") << Setup::Expired << apply << 1 << QStringList()
                                << QStringLiteral("；账号已失效，请重新登陆 ！\n") << QStringList() << 15 << 0;
    QTest::newRow("config.ini a folder") << Setup::ConfigFolder << apply << 2 << QStringList()
                                         << QStringLiteral("或在命令行给出 --keep 和 --exclude\n") << QStringList()
                                         << 15 << 0;

    // The exit status says whether the run did its job: every offer tried applied
    // for or refused by the platform's rules (0), a session gone (1), the rest (2).
    const QStringList maxTwo = apply + QStringList{QStringLiteral("--max=2")};
    const auto run = [](const QString &outcome, int successes = 0) {
        QStringList out{QStringLiteral("开始申请操作"), QString()};
        for (const QString &title : {QStringLiteral("面膜B\t小样"), QStringLiteral("面膜A 礼盒装")})
            out << QString() << QStringLiteral("开始收藏店铺任务") << QStringLiteral("    完成") << QString()
                << QString() << QStringLiteral("开始申请试用商品： ") + title << outcome;
        return out << counted(successes);
    };
    QTest::newRow("refusals only") << Setup::ApplyRefused << maxTwo << 0
                                   << run(QStringLiteral("    申请失败已达到今日申请上限或该商品已申请过！")) << none
                                   << QStringList() << 15 << 4;
    QTest::newRow("session expired") << Setup::ApplyExpired << maxTwo << 1
                                     << run(QStringLiteral("    身份信息已失效，请重新登陆！（Session过期）"))
                                     << QStringLiteral("有 2 个商品因身份信息失效未能申请，请重新登陆后再试\n")
                                     << QStringList() << 15 << 4;
    // A session without the gateway's token signs with an empty one and gets
    // one from the gateway's first answer, as the platform's pages do.
    QTest::newRow("no h5 token") << Setup::NoH5Token << maxTwo << 0
                                 << run(QStringLiteral("    申请成功，请等待开奖！"), 2) << none
                                 << QStringList{QStringLiteral("5120034411"), QStringLiteral("9007199254740993")} << 15
                                 << 5;
    QTest::newRow("server errors") << Setup::ApplyDown << maxTwo << 2
                                   << run(QStringLiteral("    申请未完成：服务器出错（HTTP 500），请稍后重试"))
                                   << QStringLiteral("有 2 个商品申请未完成，原因见上面的输出\n") << QStringList() << 15
                                   << 4;
    QStringList busy{QStringLiteral("开始申请操作"), QString()};
    busy
        << succeeded_lines(QStringLiteral("面膜B\t小样")) << QString() << QStringLiteral("开始收藏店铺任务")
        << QStringLiteral("    完成") << QString() << QString() << QStringLiteral("开始申请试用商品： 面膜A 礼盒装")
        << QStringLiteral(
               "    平台要求暂停申请：哎哟喂,被挤爆啦,请稍后重试。请过一段时间再申请，或先在浏览器中打开淘宝看看是否需要验证")
        << QString() << QStringLiteral("申请已停止：平台要求验证或暂停，本次还有 2 个商品未申请") << counted(1);
    QTest::newRow("the platform says stop")
        << Setup::ApplyBusy << apply << 2 << busy
        << QStringLiteral("申请已停止：平台要求验证或暂停，本次还有 2 个商品未申请\n")
        << QStringList{QStringLiteral("5120034411")} << 15 << 4;
}

void TestCli::apply()
{
    QFETCH(Setup, setup);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QStringList, out);
    QFETCH(QString, err);
    QFETCH(QStringList, applied);
    QFETCH(int, dailyLimit);
    QFETCH(int, calls);
    prepare(setup);
    the_simulator().config({{QStringLiteral("daily_limit"), dailyLimit}});

    const Ran r = cli(args);
    QUORBEL_COMPARE_EXIT(r, code);
    QCOMPARE(r.outLines(), out);
    if (err.isEmpty())
        QCOMPARE(r.err, QString());
    else
        QVERIFY2(r.err.endsWith(err), qPrintable(r.err));

    QCOMPARE(calls_to(the_simulator().requests(), QStringLiteral("/h5/")), calls);
    QStringList accepted;
    const QJsonObject seen = the_simulator().control(QStringLiteral("/__sim/applications"));
    for (const QJsonValue &id :
         seen.value(QStringLiteral("applied")).toObject().value(QStringLiteral("tester")).toArray())
        accepted << (id.isString() ? id.toString() : QString::number(id.toDouble(), 'f', 0));
    QCOMPARE(accepted.size(), applied.size());
    for (int i = 0; i < applied.size(); ++i) // big ids come back as doubles here: compare the small ones exactly
        QVERIFY2(applied.at(i).size() > 15 || accepted.at(i) == applied.at(i), qPrintable(accepted.join(u' ')));
}

// "获取列表" then "开始申请" in the window, and fetch then apply on the command
// line, on the same platform state, in the same folder.
void TestCli::sameAsWindow()
{
    Simulator &sim = the_simulator();
    scratch->write(QStringLiteral("config.ini"),
                   QStringLiteral("[保留]\n关键词 = 礼盒装,家用,大容量,便携款,经典款\n开关 = 2\n\n[排除]\n"
                                  "关键词 = 【限时】\n开关 = 2\n\n[排序]\n方式 = -2\n\n")
                       .toUtf8());
    write_cookie_file(sim.new_session());
    sim.control_raw(QStringLiteral("/__sim/applied"), "{\"count\":3}");

    QStringList windowIds;
    QString windowRun;
    {
        MainWindow w;
        w.treeWidget->topLevelItem(0)->child(1)->setCheckState(0, Qt::Checked); // 面膜
        w.treeWidget->topLevelItem(0)->child(2)->setCheckState(0, Qt::Checked); // 洁面
        w.treeWidget->topLevelItem(3)->setCheckState(0, Qt::Checked);           // 手机数码, all its leaves
        w.show_apply_list();
        QTRY_VERIFY_WITH_TIMEOUT(w.textBrowser->toPlainText().contains(QStringLiteral("获取信息完毕！")), 60000);
        for (const OfferRow &row : w.filtrated_items)
            windowIds << row[offer::Id].shown();
        w.start_apply();
        QTRY_VERIFY_WITH_TIMEOUT(w.apply_thread.isNull(), 60000);
        windowRun = run_in_log(w.textBrowser->toPlainText());
    }
    QVERIFY2(windowIds.size() > 15, "the list is longer than a day's applications");
    QVERIFY(windowRun.contains(QStringLiteral("今日已达到申请上限，请明天再试！")));

    sim.reset();
    write_cookie_file(sim.new_session());
    sim.control_raw(QStringLiteral("/__sim/applied"), "{\"count\":3}");
    const QStringList selection{QStringLiteral("-c"), QStringLiteral("美容护肤/面膜"),
                                QStringLiteral("-c"), QStringLiteral("洁面"),
                                QStringLiteral("-c"), QStringLiteral("手机数码")};
    const Ran fetched = cli(QStringList{QStringLiteral("fetch"), QStringLiteral("--format=json")} + selection);
    QUORBEL_COMPARE_EXIT(fetched, 0);
    QCOMPARE(ids_of_json_lines(fetched.outLines()), windowIds);
    // The platform has forgotten the window's run; the folder's journal has not.
    const Ran applied = cli(QStringList{QStringLiteral("apply"), QStringLiteral("--ignore-history")} + selection);
    QUORBEL_COMPARE_EXIT(applied, 0);
    QCOMPARE(applied.err, QString());
    QCOMPARE(applied.out, windowRun + u'\n' + counted(30) + u'\n');
}

// The platform's answers to an application run say the same in the window's
// log and on the command line.
void TestCli::sameWordsAsWindow_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::newRow("refused") << Setup::ApplyRefused;
    QTest::newRow("session expired") << Setup::ApplyExpired;
    QTest::newRow("server error") << Setup::ApplyDown;
    QTest::newRow("the platform says stop") << Setup::ApplyBusy;
}

void TestCli::sameWordsAsWindow()
{
    QFETCH(Setup, setup);
    prepare(setup);
    QString windowRun;
    {
        MainWindow w;
        w.treeWidget->topLevelItem(0)->child(1)->setCheckState(0, Qt::Checked); // 面膜: cateId2=6
        w.show_apply_list();
        QTRY_VERIFY_WITH_TIMEOUT(w.textBrowser->toPlainText().contains(QStringLiteral("获取信息完毕！")), 60000);
        w.start_apply();
        QTRY_VERIFY_WITH_TIMEOUT(w.apply_thread.isNull(), 60000);
        windowRun = run_in_log(w.textBrowser->toPlainText());
    }
    the_simulator().reset();
    prepare(setup);
    // The platform has forgotten the window's run; the folder's journal has not.
    const Ran r = cli({QStringLiteral("apply"), QStringLiteral("-c"), QStringLiteral("cateId2=6"),
                       QStringLiteral("--ignore-history")});
    QVERIFY2(r.code != 0 || setup == Setup::ApplyRefused, qPrintable(r.err));
    const int successes = setup == Setup::ApplyBusy ? 2 : 0; // one in each run
    QCOMPARE(r.out, windowRun + u'\n' + counted(successes) + u'\n');
}

// Answers kept for a report: those that could not be read in answers/ of the
// account's folder, every answer of the run with --save-answers.
void TestCli::answersKept()
{
    Simulator &sim = the_simulator();
    prepare(Setup::Session);
    QTemporaryDir elsewhere;
    const QString copies = elsewhere.filePath(QStringLiteral("report"));
    const Ran r = cli({QStringLiteral("--save-answers"), copies, QStringLiteral("fetch"), QStringLiteral("-c"),
                       QStringLiteral("cateId2=6")});
    QUORBEL_COMPARE_EXIT(r, 0);
    const QStringList files = QDir(copies).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), sim.requests().size()); // one copy per answer
    QCOMPARE(QFileInfo(copies).permissions() & 0x0077, QFileDevice::Permissions());
    const QByteArray session = scratch->read(QStringLiteral("cookie.txt"));
    for (const QString &name : files) {
        QFile f(QDir(copies).filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.permissions() & 0x0077, QFileDevice::Permissions());
        const QByteArray text = f.readAll();
        for (const CookieMap::Entry &e : cookiefile::parse(session).value())
            QVERIFY2(!text.contains(e.second.toUtf8()), qPrintable(name + u' ' + e.first));
    }
    QVERIFY(!scratch->exists(QStringLiteral("answers"))); // nothing was unreadable

    // An answer that cannot be read is kept beside the account's config.ini, and named.
    sim.fault(QStringLiteral("/api3/call"), QStringLiteral("half_body"));
    QTemporaryDir account;
    QVERIFY(QFile::copy(scratch->file(QStringLiteral("cookie.txt")), account.filePath(QStringLiteral("cookie.txt"))));
    const Ran cut = cli({QStringLiteral("-C"), account.path(), QStringLiteral("fetch"), QStringLiteral("-c"),
                         QStringLiteral("cateId2=6")});
    QUORBEL_COMPARE_EXIT(cut, 2);
    const QStringList kept = QDir(account.filePath(QStringLiteral("answers"))).entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(cut.err.contains(QStringLiteral("（回应已保存到 answers/") + kept.first()), qPrintable(cut.err));

    // A folder that cannot be made: said before any call.
    sim.reset();
    const Ran bad =
        cli({QStringLiteral("--save-answers"), QStringLiteral("/dev/null/report"), QStringLiteral("check")});
    QUORBEL_COMPARE_EXIT(bad, 2);
    QCOMPARE(bad.err, QStringLiteral("无法保存回应：无法建立文件夹“/dev/null/report”，请检查 --save-answers\n"));
    QCOMPARE(sim.requests().size(), 0);
}

// Two accounts, each in its own folder with its own session and settings.
void TestCli::twoAccounts()
{
    Simulator &sim = the_simulator();
    prepare(Setup::Session); // the test offers; this folder's session goes unused
    QTemporaryDir alice, bob;
    const auto account = [&](const QTemporaryDir &dir, const QString &user, const QByteArray &sort) {
        QDir::setCurrent(dir.path());
        write_cookie_file(sim.new_session(user));
        QFile config(dir.filePath(QStringLiteral("config.ini")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[保留]\n关键词 = \n开关 = 0\n\n[排除]\n关键词 = \n开关 = 0\n\n[排序]\n方式 = " + sort + "\n\n");
    };
    account(alice, QStringLiteral("alice"), "-2"); // price up: D B A C
    account(bob, QStringLiteral("bob"), "-3");     // price down: C A B D
    QDir::setCurrent(scratch->path());
    const QStringList files{QStringLiteral("cookie.txt"), QStringLiteral("config.ini")};
    QStringList before;
    for (const QTemporaryDir *dir : {&alice, &bob})
        for (const QString &f : files)
            before << fingerprint(dir->filePath(f));

    const QStringList apply{QStringLiteral("apply"), QStringLiteral("-c"), QStringLiteral("cateId2=6"),
                            QStringLiteral("--max"), QStringLiteral("1")};
    QUORBEL_COMPARE_EXIT(cli(QStringList{QStringLiteral("-C"), alice.path()} + apply), 0);
    QUORBEL_COMPARE_EXIT(cli(QStringList{QStringLiteral("--dir"), bob.path()} + apply), 0);
    const QJsonObject applied =
        sim.control(QStringLiteral("/__sim/applications")).value(QStringLiteral("applied")).toObject();
    QCOMPARE(applied.value(QStringLiteral("alice")).toArray(), QJsonArray{102});
    QCOMPARE(applied.value(QStringLiteral("bob")).toArray(), QJsonArray{101});

    // Each account's next fetch leaves out its own application only.
    const QStringList fetch{QStringLiteral("fetch"), QStringLiteral("-c"), QStringLiteral("美容护肤/面膜"),
                            QStringLiteral("--format=json")};
    QCOMPARE(cli(fetch, alice.path()).outLines(), json_of(QStringLiteral("BAC")));
    QCOMPARE(cli(QStringList{QStringLiteral("-C"), bob.path()} + fetch).outLines(), json_of(QStringLiteral("ABD")));

    QStringList after;
    for (const QTemporaryDir *dir : {&alice, &bob})
        for (const QString &f : files)
            after << fingerprint(dir->filePath(f));
    QCOMPARE(after, before);
    QVERIFY(!scratch->exists(QStringLiteral("config.ini"))); // nothing went to the folder it was started in
}

// The demo programs, window and command line, keep the simulator's sessions
// and settings in a folder of their own beside them, whatever folder they are
// started in: never in one of the real program's.
void TestCli::demoHasAFolderOfItsOwn()
{
    prepare(Setup::Session); // a live session where the demo is started
    const QString cookies = fingerprint(scratch->file(QStringLiteral("cookie.txt")));
    QTemporaryDir programs; // the demo programs, copied: their own folder is made beside them
    QVERIFY(programs.isValid());
    for (const char *program : {QUORBEL_CLI_DEMO, QUORBEL_DEMO})
        QVERIFY(QFile::copy(QString::fromUtf8(program),
                            programs.filePath(QFileInfo(QString::fromUtf8(program)).fileName())));
    QVERIFY(QDir(programs.path()).mkdir(QStringLiteral("resouses")));
    const QString demo = programs.filePath(QStringLiteral("demo-account"));
    const QString cliDemo = programs.filePath(QFileInfo(QStringLiteral(QUORBEL_CLI_DEMO)).fileName());

    Ran r =
        run_program(cliDemo, {QStringLiteral("--platform-info"), g_infoFile, QStringLiteral("check")}, scratch->path());
    QUORBEL_COMPARE_EXIT(r, 1);
    QCOMPARE(r.out, no_session().replace(QStringLiteral("{folder}"), demo) + u'\n');
    const QFileDevice::Permissions modeBits(0x7077);
    QCOMPARE(QFileInfo(demo).permissions() & modeBits,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(QFileInfo(demo + QStringLiteral("/resouses")).canonicalFilePath(),
             QFileInfo(programs.filePath(QStringLiteral("resouses"))).canonicalFilePath());
    // Its session is the one in its folder; -C still picks another.
    QVERIFY(QFile::copy(scratch->file(QStringLiteral("cookie.txt")), demo + QStringLiteral("/cookie.txt")));
    r = run_program(cliDemo, {QStringLiteral("--platform-info"), g_infoFile, QStringLiteral("check")},
                    QDir::tempPath());
    QUORBEL_COMPARE_EXIT(r, 0);
    r = run_program(
        cliDemo,
        {QStringLiteral("--platform-info"), g_infoFile, QStringLiteral("-C"), scratch->path(), QStringLiteral("check")},
        QDir::tempPath());
    QUORBEL_COMPARE_EXIT(r, 0);

    // The window demo works there too.
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    window.setProcessEnvironment(env);
    window.setWorkingDirectory(scratch->path());
    window.start(programs.filePath(QFileInfo(QStringLiteral(QUORBEL_DEMO)).fileName()), {g_infoFile});
    QVERIFY(window.waitForStarted());
    const QString cwd = QStringLiteral("/proc/%1/cwd").arg(window.processId());
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(cwd).symLinkTarget(), QFileInfo(demo).canonicalFilePath(), 20000);
    window.kill();
    window.waitForFinished();

    QCOMPARE(fingerprint(scratch->file(QStringLiteral("cookie.txt"))), cookies);
    QCOMPARE(QDir(scratch->path()).entryList(QDir::Files), QStringList{QStringLiteral("cookie.txt")});
}

// The demo programs without a running simulator: one line in Chinese that
// says how to start one.
void TestCli::demoWithoutSimulator()
{
    // What a simulator leaves behind when it stops: its process and its certificates gone.
    QProcess gone;
    gone.start(QStringLiteral("true"), QStringList());
    QVERIFY(gone.waitForFinished());
    const QString stale = scratch->file(QStringLiteral("simulator.json"));
    scratch->write(QStringLiteral("simulator.json"),
                   QJsonDocument(QJsonObject{{QStringLiteral("base"), QStringLiteral("https://127.0.0.1:9")},
                                             {QStringLiteral("ca"), scratch->file(QStringLiteral("gone/ca.pem"))},
                                             {QStringLiteral("spki"), QStringLiteral("AAAA")},
                                             {QStringLiteral("pid"), double(gone.processId())}})
                       .toJson());
    const QString notRunning = QStringLiteral("模拟器没有在运行（%1 是它上次运行时留下的）：请先启动模拟器："
                                              "python3 sim/simulator.py --info-file %1")
                                   .arg(stale);
    for (const char *program : {QUORBEL_CLI_DEMO, QUORBEL_DEMO}) {
        const bool window = QString::fromUtf8(program) == QLatin1String(QUORBEL_DEMO);
        const QStringList withInfo =
            window ? QStringList{stale}
                   : QStringList{QStringLiteral("--platform-info"), stale, QStringLiteral("check")};
        Ran r = run_program(QString::fromUtf8(program), withInfo, scratch->path());
        QUORBEL_COMPARE_EXIT(r, 2);
        QVERIFY2(r.err.startsWith(notRunning) && r.err.count(u'\n') == 1, qPrintable(r.err));
        r = run_program(QString::fromUtf8(program), window ? QStringList() : QStringList{QStringLiteral("check")},
                        scratch->path());
        QUORBEL_COMPARE_EXIT(r, window ? 2 : 64);
        QVERIFY2(r.err.startsWith(QStringLiteral("用法：")) && r.err.count(u'\n') == 1, qPrintable(r.err));
        QFile::remove(scratch->file(QStringLiteral("missing.json")));
        r = run_program(QString::fromUtf8(program),
                        window ? QStringList{QStringLiteral("missing.json")}
                               : QStringList{QStringLiteral("--platform-info=missing.json"), QStringLiteral("check")},
                        scratch->path());
        QUORBEL_COMPARE_EXIT(r, 2);
        QVERIFY2(
            r.err.startsWith(QStringLiteral("找不到模拟器信息文件 ") + scratch->file(QStringLiteral("missing.json"))),
            qPrintable(r.err));
    }
    // Its help needs no simulator: the same as with one.
    for (const QStringList &args :
         {QStringList{QStringLiteral("--help")}, QStringList{QStringLiteral("check"), QStringLiteral("--help")}}) {
        const Ran demo = run_program(QString::fromUtf8(QUORBEL_CLI_DEMO), args, scratch->path());
        QUORBEL_COMPARE_EXIT(demo, 0);
        const Ran product = cli(args, scratch->path());
        QUORBEL_COMPARE_EXIT(product, 0);
        QCOMPARE(demo.out, product.out);
    }
}

// Ctrl+C or SIGTERM while a call is waiting for its answer.
void TestCli::interrupt_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("path");   // the call that hangs
    QTest::addColumn<QString>("marker"); // what the program says just before it
    QTest::addColumn<QString>("told");   // the line before the last, naming an application that may have gone through

    QTest::newRow("fetch, SIGTERM") << int(SIGTERM) << QStringLiteral("fetch") << QStringLiteral("/api3/call")
                                    << QStringLiteral("开始获取选择的类别商品") << QString();
    QTest::newRow("apply, Ctrl+C") << int(SIGINT) << QStringLiteral("apply") << kApplyPath
                                   << QStringLiteral("开始申请试用商品")
                                   << QStringLiteral(
                                          "申请“洁面C <&>\"”（商品 id 101）的请求已发出，中断时没有等到回应：平台"
                                          "可能已经受理，请在淘宝试用的“我的试用”中查看\n");
}

void TestCli::interrupt()
{
    QFETCH(int, signal);
    QFETCH(QString, command);
    QFETCH(QString, path);
    QFETCH(QString, marker);
    QFETCH(QString, told);
    prepare(Setup::ConfigFilters);
    const QString cookies = fingerprint(scratch->file(QStringLiteral("cookie.txt")));
    const QString config = fingerprint(scratch->file(QStringLiteral("config.ini")));
    // The platform answers late, and acts on the request all the same.
    the_simulator().fault(path, QStringLiteral("delay"), {{QStringLiteral("seconds"), 4}});

    QProcess p;
    start_cli(p, {command, QStringLiteral("-c"), QStringLiteral("cateId2=6"), QStringLiteral("--verbose")}, QString());
    QByteArray seen;
    QTRY_VERIFY_WITH_TIMEOUT((seen += p.readAllStandardOutput() + p.readAllStandardError()).contains(marker.toUtf8()),
                             30000);
    QTest::qWait(300); // the call is on its way
    QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
    QElapsedTimer stopping;
    stopping.start();
    QVERIFY(p.waitForFinished(20000));
    QVERIFY2(stopping.elapsed() < 2000, "before the platform answers");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 130);
    seen += p.readAllStandardOutput() + p.readAllStandardError();
    QVERIFY2(seen.endsWith((told + QStringLiteral("已中断，未更改任何文件\n")).toUtf8()), seen.constData());
    QVERIFY(!seen.contains("申请成功"));
    if (!told.isEmpty()) {
        // It did: the application named counts at the platform.
        QTRY_COMPARE_WITH_TIMEOUT(the_simulator()
                                      .control(QStringLiteral("/__sim/applications"))
                                      .value(QStringLiteral("applied"))
                                      .toObject()
                                      .value(QStringLiteral("tester"))
                                      .toArray(),
                                  QJsonArray{101}, 10000);
    }
    QCOMPARE(fingerprint(scratch->file(QStringLiteral("cookie.txt"))), cookies);
    QCOMPARE(fingerprint(scratch->file(QStringLiteral("config.ini"))), config);
    the_simulator().fault(path, QStringLiteral("none"));
}

QUORBEL_SIMULATOR_TEST_MAIN(TestCli, false)

#include "tst_cli.moc"
