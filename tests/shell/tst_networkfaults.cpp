// Network faults at every place the program calls the platform, in one table:
// each call site (the account check, the search's count and page calls, the
// applied offers' count and page calls, the follow-shop and application calls
// of a run, the preview's picture) against each fault that a network, a proxy
// or a failing platform produces. Every cell must give exactly one message of
// the kind its call site uses, naming the cause; keep the GUI thread free (the
// account check, which waits on it, is back within its time limit and a
// second); end the fetch with nothing delivered, or let the run go on to its
// next offer; and leave config.ini and cookie.txt as they were, byte for byte.
//
// The simulator picks the faulted call by its path and the number of calls to
// the path that pass first; the calls before and after it are answered as
// usual. A refused connection and an untrusted certificate are met by that
// call itself: the simulator sends it on (a 302) to a port where nothing
// listens, or to its second listener, whose certificate comes from a CA the
// program is never told to trust.
//
// Cells left out, since the call site reads no such thing: the account page
// is HTML searched for one phrase, with no JSON and no typed value (truncated
// JSON, wrong type); a picture is an image, not a record (wrong type; a
// non-image answer is "empty body" and "garbage" here and the simulator's
// broken picture in tst_tableactions).

#include "catalogue/answers.h"
#include "platform.h"
#include "settingsfile.h"
#include "testsupport.h"
#include "window/mainwindow.h"
#include "workers.h"

#include <QtTest>

#include <QTcpServer>
#include <QTextBlock>

#include <memory>

namespace {

enum Site { Account, SearchCount, SearchPage, AppliedCount, AppliedPage, FollowShop, Application, Picture };
enum Fault { Refused, NoAnswer, Cut, ServerError, Empty, Garbage, TruncatedJson, WrongType, Huge, Loop, Untrusted };

struct SiteInfo
{
    const char *name;
    QString path;      // where the fault is set
    int after;         // calls to the path answered before the faulted one
    QStringList kinds; // how the call site's failure messages begin
    QString member;    // the value it reads whose kind the wrong-type fault changes
};

SiteInfo site_info(Site site)
{
    const QString search = QStringLiteral("/api3/call");
    const QString applied = QStringLiteral("/my/items.htm");
    const QStringList fetchFailed{QStringLiteral("获取商品列表失败（")};
    const QStringList appliedFailed{QStringLiteral("获取已申请商品失败（")};
    switch (site) {
    case Account:
        return {"account check", QStringLiteral("/my_taobao.htm"), 0, {QStringLiteral("检测失败：")}, {}};
    case SearchCount: // the count call: page 1, first of the fetch
        return {"search count", search, 0, fetchFailed, QStringLiteral("pages")};
    case SearchPage: // the count call and page 1 pass, page 2 fails
        return {"search page", search, 2, fetchFailed, QStringLiteral("items")};
    case AppliedCount:
        return {"applied count", applied, 0, appliedFailed, QStringLiteral("data-pages")};
    case AppliedPage:
        return {"applied page", applied, 2, appliedFailed, QStringLiteral("items")};
    case FollowShop: // of the first offer of two
        return {"follow-shop",
                QStringLiteral("/h5/mtop.taobao.tbtry.item.detail2/1.0/"),
                0,
                {QStringLiteral("    收藏店铺未完成："), QStringLiteral("    收藏店铺没有得到回应：")},
                QStringLiteral("ret")};
    case Application: // of the first offer of two
        return {"application",
                QStringLiteral("/h5/mtop.tmall.try.uni/1.0/"),
                0,
                {QStringLiteral("    申请未完成："), QStringLiteral("    申请没有得到回应：")},
                QStringLiteral("ret")};
    case Picture:
        return {"picture",
                QStringLiteral("/pic/100.png"),
                0,
                {QStringLiteral("商品图片获取失败："), QStringLiteral("商品图片无法显示：")},
                {}};
    }
    return {};
}

const char *fault_name(Fault fault)
{
    static const char *const names[] = {"refused",        "no answer in time", "closed mid-answer",    "500 page",
                                        "empty body",     "garbage",           "truncated JSON",       "wrong type",
                                        "over the limit", "redirect loop",     "untrusted certificate"};
    return names[fault];
}

// What the one message must name: the client's reason for a failed call, or
// what the call site found wrong with the answer.
QString cause_of(Site site, Fault fault)
{
    const bool gateway = site == FollowShop || site == Application;
    switch (fault) {
    case Refused:
        return QStringLiteral("连接被拒绝");
    case NoAnswer:
        return QStringLiteral("连接超时（1 秒）");
    case Cut:
        return QStringLiteral("连接被服务器中断");
    case ServerError:
        return QStringLiteral("服务器出错（HTTP 500），请稍后重试"); // one wording at every call site
    case Garbage:
        return QStringLiteral("回应不是 HTTP 格式");
    case Huge:
        return QStringLiteral("回应过大（超过 32 MB）");
    case Loop:
        return QStringLiteral("重定向次数过多");
    case Untrusted:
        return QStringLiteral("安全连接失败，服务器证书无法验证");
    case Empty:
    case TruncatedJson:
    case WrongType:
        break;
    }
    if (gateway)
        return QStringLiteral("平台的回应无法识别");
    if (site == Account)
        return QStringLiteral("账号页面没有内容");
    if (site == Picture)
        return QStringLiteral("回应不是图片");
    if (fault == WrongType)
        return site == SearchCount || site == AppliedCount ? QStringLiteral("不是整数")
                                                           : QStringLiteral("商品列表不是 JSON 数组");
    if (site == SearchCount)
        return QStringLiteral("回应中没有页数");
    if (site == AppliedCount)
        return QStringLiteral("页面中没有页数");
    return QStringLiteral("回应中没有商品列表");
}

// The non-empty paragraphs of the log pane.
QStringList log_lines(MainWindow &w)
{
    QStringList lines;
    for (QTextBlock b = w.textBrowser->document()->begin(); b.isValid(); b = b.next()) {
        if (!b.text().isEmpty())
            lines << b.text();
    }
    return lines;
}

// The longest time the GUI thread went without turning its event loop.
class Heartbeat : public QObject
{
public:
    Heartbeat()
    {
        connect(&m_tick, &QTimer::timeout, this, [this] { m_longest = qMax(m_longest, m_since.restart()); });
        m_since.start();
        m_tick.start(10);
    }
    qint64 longest() const { return m_longest; }

private:
    QTimer m_tick;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

} // namespace

class TestNetworkFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyCallSite_data();
    void everyCallSite();

private:
    // Two offers the gateway knows (ids 100 and 101), their pictures on the platform.
    OfferList offers() const;

    std::unique_ptr<ScratchDir> scratch;
    std::unique_ptr<MainWindow> w;
    QString closedPort; // where nothing listens
};

void TestNetworkFaults::initTestCase()
{
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    closedPort = QString::number(probe.serverPort());
    probe.close();
    QVERIFY(!the_simulator().untrusted().isEmpty());
}

OfferList TestNetworkFaults::offers() const
{
    const int port = QUrl(the_simulator().base()).port();
    QStringList records;
    for (int i = 0; i < 2; ++i)
        records << QStringLiteral("{\"id\":%1,\"title\":\"试用商品%2\",\"price\":%3,\"totalNum\":1,\"requestNum\":1,"
                                  "\"startTime\":0,\"endTime\":0,\"pic\":\"//127.0.0.1:%4/pic/%1.png\"}")
                       .arg(100 + i)
                       .arg(i)
                       .arg(10 - i)
                       .arg(port);
    return offer_rows(QLatin1Char('[') + records.join(QLatin1Char(',')) + QLatin1Char(']'));
}

void TestNetworkFaults::init()
{
    scratch.reset(new ScratchDir);
    Simulator &sim = the_simulator();
    sim.reset();
    write_cookie_file(sim.new_session());
    // Two pages of applied offers (ten a page); 面膜 (cateId2=6) has two pages of offers.
    sim.control(QStringLiteral("/__sim/applied"), {{QStringLiteral("count"), 15}});
    // The run's two offers, known to the gateway.
    QStringList records;
    for (const OfferRow &row : offers())
        records << QStringLiteral("{\"id\":%1,\"title\":\"%2\",\"price\":1,\"totalNum\":1,\"requestNum\":1,"
                                  "\"startTime\":0,\"endTime\":0,\"pic\":\"//x/1.png\"}")
                       .arg(row[offer::Id].shown(), row[offer::Title].shown());
    sim.control_raw(QStringLiteral("/__sim/catalogue"),
                    "{\"query\":\"q=故障\",\"offers\":[" + records.join(QLatin1Char(',')).toUtf8() + "]}");
    Settings settings;
    settings.keepWords = QStringLiteral("面膜,眼霜");
    settings.dropWords = QStringLiteral("旧款");
    settings.sortId = -3;
    scratch->write(settingsfile::kFileName, settingsfile::to_text(settings));
    w.reset(new MainWindow);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->textBrowser->clear();
}

void TestNetworkFaults::cleanup()
{
    workers::stop_all();
    w.reset();
    scratch.reset();
    platform::set_time_limits(20000, 10000);
}

void TestNetworkFaults::everyCallSite_data()
{
    QTest::addColumn<int>("site");
    QTest::addColumn<int>("fault");
    for (const Site site :
         {Account, SearchCount, SearchPage, AppliedCount, AppliedPage, FollowShop, Application, Picture}) {
        for (int f = Refused; f <= Untrusted; ++f) {
            const auto fault = Fault(f);
            if (site == Account && (fault == TruncatedJson || fault == WrongType))
                continue;
            if (site == Picture && fault == WrongType)
                continue;
            QTest::addRow("%s, %s", site_info(site).name, fault_name(fault)) << int(site) << int(fault);
        }
    }
}

void TestNetworkFaults::everyCallSite()
{
    QFETCH(int, site);
    QFETCH(int, fault);
    const SiteInfo info = site_info(Site(site));
    const QString cause = cause_of(Site(site), Fault(fault));
    // Short limits meet a time-out quickly; a 32 MiB answer gets the time to arrive.
    const int limitMs = fault == Huge ? 10000 : 1000;
    platform::set_time_limits(limitMs, limitMs);

    QJsonObject order{{QStringLiteral("times"), 1}, {QStringLiteral("after"), info.after}};
    const auto set = [&](const char *kind, const QJsonObject &more = {}) {
        order.insert(QStringLiteral("kind"), QLatin1String(kind));
        for (auto it = more.begin(); it != more.end(); ++it)
            order.insert(it.key(), it.value());
    };
    switch (Fault(fault)) {
    case Refused:
        set("redirect", {{QStringLiteral("location"), QStringLiteral("https://127.0.0.1:%1/").arg(closedPort)}});
        break;
    case NoAnswer:
        set("delay", {{QStringLiteral("seconds"), 3}});
        break;
    case Cut:
        set("truncate");
        break;
    case ServerError:
        set("status500");
        break;
    case Empty:
        set("status", {{QStringLiteral("code"), 200}, {QStringLiteral("body"), QString()}});
        break;
    case Garbage:
        set("garbage_raw");
        break;
    case TruncatedJson:
        set("half_body");
        // A count call reads only the count, near the start: cut before it.
        if (site == SearchCount || site == AppliedCount)
            order.insert(QStringLiteral("keep"), site == SearchCount ? 40 : 200);
        break;
    case WrongType:
        set("wrongtype", {{QStringLiteral("member"), info.member}});
        break;
    case Huge:
        set("huge");
        break;
    case Loop:
        set("redirect", {{QStringLiteral("location"), QStringLiteral("/test/hostile/loop")}});
        break;
    case Untrusted:
        set("redirect",
            {{QStringLiteral("location"), QString(the_simulator().untrusted() + QStringLiteral("/test/echo"))}});
        break;
    }
    order.insert(QStringLiteral("path"), info.path);
    const QJsonObject accepted = the_simulator().control(QStringLiteral("/__sim/fault"), order);
    QVERIFY2(accepted.value(QStringLiteral("ok")).toBool(), QJsonDocument(accepted).toJson());

    const QByteArray ini = scratch->read(settingsfile::kFileName);
    const QByteArray jar = scratch->read(QStringLiteral("cookie.txt"));
    QVERIFY(!ini.isEmpty() && !jar.isEmpty());
    QCOMPARE(w->buttonGroup->checkedId(), -3); // config.ini was read

    const auto messages = [&](const QStringList &lines) {
        QStringList found;
        for (const QString &line : lines) {
            for (const QString &kind : info.kinds) {
                if (line.startsWith(kind))
                    found << line;
            }
        }
        return found;
    };

    Heartbeat heartbeat;
    QElapsedTimer clock;
    clock.start();
    if (site == Account) {
        // The check waits on the GUI thread: the wait itself must end in time.
        const BoxSeen box = answer_box(QStringLiteral("确定"), [&] { w->cheek_account(); });
        const qint64 waited = clock.elapsed();
        QVERIFY2(waited <= limitMs + 1000, qPrintable(QString::number(waited)));
        QVERIFY2(box.text.startsWith(info.kinds.first()) && box.text.contains(cause), qPrintable(box.text));
        QCOMPARE(box.buttons, QStringList{QStringLiteral("确定")}); // no offer to log in again
        QCOMPARE(log_lines(*w), QStringList());
    } else if (site == FollowShop || site == Application) {
        w->filtrate_apply_list(offers());
        w->textBrowser->clear();
        w->start_apply();
        QTRY_VERIFY_WITH_TIMEOUT(w->apply_thread.isNull(), limitMs + 5000);
        const QStringList lines = log_lines(*w);
        const QStringList found = messages(lines);
        QCOMPARE(found.size(), 1);
        QVERIFY2(found.first().contains(cause), qPrintable(found.first()));
        // The run goes on: the faulted offer's other call, then the next offer.
        const QString applied = QStringLiteral("    申请成功，请等待开奖！");
        const QString followed = QStringLiteral("    完成");
        QStringList expected{QStringLiteral("开始申请操作"), QStringLiteral("开始收藏店铺任务")};
        expected << (site == FollowShop ? found.first() : followed) << QStringLiteral("开始申请试用商品： 试用商品0")
                 << (site == Application ? found.first() : applied) << QStringLiteral("开始收藏店铺任务") << followed
                 << QStringLiteral("开始申请试用商品： 试用商品1") << applied;
        QCOMPARE(lines, expected);
    } else if (site == Picture) {
        w->filtrate_apply_list(offers());
        w->textBrowser->clear();
        w->tableWidget->selectRow(0); // 试用商品0 (/pic/100.png), sorted by price down
        QCOMPARE(workers::alive(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(workers::alive() == 0, limitMs + 5000);
        QTest::qWait(50); // anything still on its way to the log
        const QStringList lines = log_lines(*w);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(messages(lines).size(), 1);
        QVERIFY2(lines.first().contains(cause), qPrintable(lines.first()));
        QVERIFY(w->label->pixmap(Qt::ReturnByValue).isNull());
    } else {
        w->treeWidget->topLevelItem(0)->child(1)->setCheckState(0, Qt::Checked); // 面膜
        QCOMPARE(w->choose_stata(), QStringList{QStringLiteral("cateId2=6")});
        w->show_apply_list();
        QTRY_VERIFY_WITH_TIMEOUT(w->get_thread.isNull(), limitMs + 5000);
        const QStringList lines = log_lines(*w);
        const QStringList found = messages(lines);
        QCOMPARE(found.size(), 1);
        QVERIFY2(found.first().contains(cause), qPrintable(found.first()));
        // The fetch ends there and delivers nothing.
        const int at = lines.indexOf(found.first());
        const QStringList after = lines.mid(at + 1);
        const QStringList guess{QStringLiteral("可能cookies已失效..."), QStringLiteral("也可能是出现某些未知错误！")};
        QVERIFY2(after.isEmpty() || after == guess, qPrintable(after.join(u'|')));
        QVERIFY(w->filtrated_items.isEmpty());
        QCOMPARE(w->tableWidget->rowCount(), 0);
    }
    QVERIFY2(heartbeat.longest() <= limitMs + 1000, qPrintable(QString::number(heartbeat.longest())));
    QCOMPARE(workers::alive(), 0);
    QCOMPARE(scratch->read(settingsfile::kFileName), ini);
    QCOMPARE(scratch->read(QStringLiteral("cookie.txt")), jar);
}

QUORBEL_SIMULATOR_TEST_MAIN(TestNetworkFaults, false)

#include "tst_networkfaults.moc"
