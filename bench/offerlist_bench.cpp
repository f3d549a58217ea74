// Offer list benchmark: the main window's whole pipeline for a delivered list
// (MainWindow::filtrate_apply_list: keep filter, exclude filter, price sort,
// table fill) beside a bare loop that fills a plain QTableWidget in a shown
// window with the same cells; and the pipeline's parts alone (filter, sort,
// display into an empty table, display over a full one as a sort click does);
// and the parse of the delivered records into rows (not part of the pipeline).
//
// Every timing runs to the end of the event processing that follows the call
// (the table's delayed layout and the first paint of the visible rows), so
// deferred work is counted on both sides. Median of several runs per size.
//
// The tasks take turns run by run, so a change in the machine's load touches
// all of them alike.
//
// Usage: offerlist_bench [--sizes 1000,10000,100000] [--runs 15,15,3]
//                        [--keep 面膜,精华] [--drop 小样,包邮] [--profile TASK]
// (bench/offerlist.sh builds it and runs it on the offscreen platform.)

#include "catalogue/answers.h"
#include "catalogue/filters.h"
#include "window/mainwindow.h"
#include "window/startup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

// ---- a realistic delivered list ---------------------------------------------

// clang-format off
const char *const kBrands[] = {"兰蔻", "雅诗兰黛", "百雀羚", "自然堂", "珀莱雅", "薇诺娜", "欧莱雅", "完美日记",
                               "花西子", "三只松鼠", "良品铺子", "小米", "安踏", "李宁", "韩束", "相宜本草",
                               "膜法世家", "佰草集", "蒙牛", "伊利", "南极人", "恒源祥", "苏泊尔", "九阳"};
const char *const kPromotions[] = {"", "", "【新品试用】", "【限时】", "【官方旗舰店】", "【买一送一】",
                                   "【天猫超市】", "【正品保障】"};
// Mostly beauty, as the trial centre is; a third of the words hold a keep keyword.
const char *const kWords[] = {"补水面膜", "睡眠面膜", "清洁泥膜", "蚕丝面膜", "玻尿酸精华液", "烟酰胺精华",
                              "修护精华露", "抗老精华", "氨基酸洗面奶", "洁面乳", "防晒霜", "防晒喷雾",
                              "卸妆水", "保湿化妆水", "保湿面霜", "修护乳液", "眼霜", "身体乳", "护手霜",
                              "口红", "粉底液", "坚果礼盒", "挂耳咖啡", "牛肉干", "纯棉T恤", "蓝牙耳机",
                              "保温杯", "洗衣凝珠", "纯棉睡衣", "电动牙刷"};
const char *const kSizes[] = {"", "30ml", "50ml", "100ml", "5片装", "10片装", "旅行装", "正装", "礼盒装",
                              "50g*2", "买1送1", "限量版"};
// clang-format on

template <typename T, size_t N> const T &pick(std::mt19937 &rng, const T (&list)[N])
{
    return list[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

int roll(std::mt19937 &rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

QString json_string(const QString &s)
{
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == u'"' || c == u'\\')
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

// The search answers' records, as the platform writes them: ids as numbers of
// 9, 10 and 12 digits, texts of digits and above 2^53; prices as whole
// numbers, fractions, 100.0 and decimal texts; times in ms around now.
QString offers_json(int count, unsigned seed)
{
    std::mt19937 rng(seed);
    const qint64 now = 1718000000000; // fixed, so every run sees the same texts
    constexpr qint64 kMinute = 60000;
    QString out = QStringLiteral("[");
    out.reserve(count * 330);
    for (int i = 0; i < count; ++i) {
        QString id;
        if (i % 41 == 7)
            id = QString::number(9007199254740993ULL + 2ULL * quint64(i));
        else if (i % 9 == 4)
            id = QStringLiteral("\"%1\"").arg(5100000000LL + i * 37LL + roll(rng, 0, 36));
        else
            id = QString::number(qint64(i % 3 == 0   ? 100000000LL
                                        : i % 3 == 1 ? 3000000000LL
                                                     : 600000000000LL) +
                                 i * 37LL + roll(rng, 0, 36));

        const QString brand = QString::fromUtf8(pick(rng, kBrands));
        const QString word = QString::fromUtf8(pick(rng, kWords));
        const QString size = QString::fromUtf8(pick(rng, kSizes));
        QString title;
        if (i % 11 == 5)
            title = QStringLiteral("%1\"爆款\"%2 买1送1 & 赠<小样>").arg(brand, word);
        else if (i % 11 == 8)
            title = QStringLiteral("%1 %2 'VIP专享' 满99减10 & 包邮 %3").arg(brand, word, size);
        else
            title = QString(QString::fromUtf8(pick(rng, kPromotions)) + brand + QLatin1Char(' ') + word +
                            QLatin1Char(' ') + size)
                        .trimmed();

        QString price;
        switch (i % 7) {
        case 1:
            price = QStringLiteral("%1.%2").arg(roll(rng, 19, 899)).arg(roll(rng, 1, 9));
            break;
        case 2:
            price = QStringLiteral("\"%1.00\"").arg(roll(rng, 9, 999));
            break;
        case 3:
            price = (i / 7) % 3 == 0 ? QStringLiteral("100.0") : QStringLiteral("%1.0").arg(roll(rng, 20, 600));
            break;
        case 4:
            price = QStringLiteral("%1.%2").arg(roll(rng, 9, 299)).arg(roll(rng, 1, 99), 2, 10, QLatin1Char('0'));
            break;
        case 5:
            price = QStringLiteral("\"%1.00\"").arg(roll(rng, 1000, 4999));
            break;
        default:
            price = QString::number(roll(rng, 9, 3999));
            break;
        }
        const int units = roll(rng, 0, 9) < 3 ? roll(rng, 1, 5) : roll(rng, 1, 50);
        const int applicants = i % 8 == 3 ? 0 : roll(rng, 0, 1) ? roll(rng, 100, 999) : roll(rng, 1000, 30000);
        const qint64 start =
            now - roll(rng, 1, 10 * 1440 - 1) * kMinute + (i % 5 == 2 ? 59999 : roll(rng, 0, 59) * 1000);
        const qint64 end = now + roll(rng, 3 * 1440, 14 * 1440) * kMinute + (i % 6 == 1 ? 59999 : 0);
        const QString plainId = QString(id).remove(QLatin1Char('"'));

        if (i)
            out += QLatin1Char(',');
        out += QStringLiteral("{\"id\":") % id % QStringLiteral(",\"title\":") % json_string(title) %
               QStringLiteral(",\"price\":") % price % QStringLiteral(",\"totalNum\":") % QString::number(units) %
               QStringLiteral(",\"requestNum\":") % QString::number(applicants) % QStringLiteral(",\"startTime\":") %
               QString::number(start) % QStringLiteral(",\"endTime\":") % QString::number(end) %
               QStringLiteral(",\"pic\":\"//127.0.0.1:8443/pic/") % plainId %
               (i % 4 == 3 ? QStringLiteral(".png\"") : QStringLiteral(".jpg\"")) % QStringLiteral(",\"shopId\":") %
               QString::number(roll(rng, 100000000, 999999999)) % QStringLiteral(",\"shopName\":") %
               json_string(brand + QStringLiteral("官方旗舰店")) %
               QStringLiteral(",\"type\":1,\"status\":1,\"reportNum\":") % QString::number(roll(rng, 0, units)) %
               QLatin1Char('}');
    }
    return out + QLatin1Char(']');
}

// ---- timing -----------------------------------------------------------------

// Lets the deferred work of a fill happen: the view's delayed layout (a zero
// timer) and the paint of what is visible (a posted update request).
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Something timed: `timed` after an untimed `prepare`, both followed by the
// event processing they cause.
struct Task
{
    const char *name;
    std::function<void()> prepare;
    std::function<void()> timed;
    std::vector<double> wall;

    void once()
    {
        prepare();
        settle();
        QElapsedTimer t;
        t.start();
        timed();
        settle();
        wall.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    double ms() const { return median(wall); }
};

// ---- the bare fill ----------------------------------------------------------

// A plain, well-written fill: row count first, sorting off (the default), one
// centred item per cell, the texts ready in memory.
void bare_fill(QTableWidget *table, const std::vector<QString> &cells)
{
    const int rows = int(cells.size() / kOfferFields);
    table->setRowCount(rows);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < kOfferFields; ++c) {
            auto *item = new QTableWidgetItem(cells[size_t(r) * kOfferFields + size_t(c)]);
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(r, c, item);
        }
    }
}

QList<int> int_list(const char *text)
{
    QList<int> out;
    for (const QByteArray &part : QByteArray(text).split(','))
        out << part.trimmed().toInt();
    return out;
}

struct Figures
{
    int offers = 0, shown = 0, runs = 0;
    double parsePer1000 = 0; // ms for 1,000 offers
    std::vector<Task> tasks;
    const Task &task(const char *name) const
    {
        return *std::find_if(tasks.begin(), tasks.end(), [&](const Task &t) { return qstrcmp(t.name, name) == 0; });
    }
    double ms(const char *name) const { return task(name).ms(); }
};

void usage()
{
    std::fprintf(stderr, "usage: offerlist_bench [--sizes 1000,10000,100000] [--runs 15,15,3]\n"
                         "                       [--keep 面膜,精华] [--drop 小样,包邮] [--profile TASK]\n"
                         "--profile runs only TASK (pipeline, bare, filter, sort, display-empty, display-full,\n"
                         "bare-full) --runs times per size, for a profiler such as perf.\n");
}

} // namespace

int main(int argc, char *argv[])
{
    QList<int> sizes{1000, 10000, 100000};
    QList<int> runs{15, 15, 3};
    QString keepWords = QStringLiteral("面膜\n精华");
    QString dropWords = QStringLiteral("小样\n包邮");
    QByteArray profile;
    for (int i = 1; i < argc; i += 2) {
        const QByteArray option = argv[i];
        const QByteArray value = i + 1 < argc ? QByteArray(argv[i + 1]) : QByteArray();
        if (value.isEmpty()) {
            usage();
            return 2;
        }
        if (option == "--sizes")
            sizes = int_list(value);
        else if (option == "--runs")
            runs = int_list(value);
        else if (option == "--keep")
            keepWords = QString::fromUtf8(value).replace(QLatin1Char(','), QLatin1Char('\n'));
        else if (option == "--drop")
            dropWords = QString::fromUtf8(value).replace(QLatin1Char(','), QLatin1Char('\n'));
        else if (option == "--profile")
            profile = value;
        else {
            usage();
            return 2;
        }
    }
    while (runs.size() < sizes.size())
        runs << runs.last();

    startup::before_application();
    QApplication app(argc, argv);
    startup::after_application();

    // The main window reads and rewrites config.ini in the working directory,
    // and finds its icons in ./resouses.
    QTemporaryDir scratch;
    QDir::setCurrent(scratch.path());
    QDir().mkpath(QStringLiteral("resouses"));
    const QDir icons(QStringLiteral(QUORBEL_ICONS));
    for (const QString &name : icons.entryList({QStringLiteral("*.svg")}, QDir::Files))
        QFile::copy(icons.filePath(name), QStringLiteral("resouses/") + name);

    MainWindow w;
    w.show();
    // Two keywords each; texts first, since an empty box unticks its switch.
    w.textEdit->setPlainText(keepWords);
    w.checkBox->setChecked(true);
    w.textEdit_2->setPlainText(dropWords);
    w.checkBox_2->setChecked(true);
    w.radioButton->setChecked(true); // price up
    const QStringList keep = catalogue::keywords(w.textEdit->toPlainText());
    const QStringList drop = catalogue::keywords(w.textEdit_2->toPlainText());
    const int sortId = w.buttonGroup->checkedId();

    // The bare table: a shown window of the same size, the table where the
    // main window has it and as large, the same nine header labels.
    QMainWindow bareWindow;
    bareWindow.resize(w.size());
    auto *centre = new QWidget;
    bareWindow.setCentralWidget(centre);
    auto *bare = new QTableWidget(centre);
    bare->setGeometry(w.tableWidget->geometry());
    bare->setColumnCount(kOfferFields);
    QStringList labels;
    for (int c = 0; c < kOfferFields; ++c)
        labels << w.tableWidget->horizontalHeaderItem(c)->text();
    bare->setHorizontalHeaderLabels(labels);
    bareWindow.show();
    settle();
    if (!w.tableWidget->isVisible() || !bare->isVisible() || bare->isSortingEnabled() ||
        w.tableWidget->size() != bare->size()) {
        std::fprintf(stderr, "tables not shown as expected\n");
        return 1;
    }

    std::vector<Figures> all;
    for (int s = 0; s < sizes.size(); ++s) {
        Figures f;
        f.offers = sizes[s];
        f.runs = runs[s];
        const QString json = offers_json(f.offers, 20240611u + unsigned(f.offers));
        // The parse in its steady state: one warm-up, then the median of the
        // runs (only the warm-up under --profile, which times one task alone).
        const int parseRuns = profile.isEmpty() ? qMax(f.runs, 3) : 0;
        OfferList list;
        std::vector<double> parses;
        for (int r = -1; r < parseRuns; ++r) {
            QElapsedTimer t;
            t.start();
            Result<OfferList> made = catalogue::offers_from_array(json);
            const double ms = double(t.nsecsElapsed()) / 1e6;
            if (!made.ok() || made->size() != f.offers) {
                std::fprintf(stderr, "offers_from_array: %s\n", qPrintable(made.failure().reason));
                return 1;
            }
            if (r >= 0)
                parses.push_back(ms);
            list = std::move(made).value();
        }
        f.parsePer1000 = median(parses) * 1000.0 / f.offers;

        // What the pipeline shows, and the same cells as texts for the bare fill.
        w.filtrate_apply_list(list);
        const OfferList shown = w.filtrated_items;
        f.shown = shown.size();
        std::vector<QString> cells;
        cells.reserve(size_t(f.shown) * kOfferFields);
        for (const OfferRow &row : shown)
            for (int c = 0; c < kOfferFields; ++c)
                cells.push_back(row[size_t(c)].shown());
        const OfferList unsorted = catalogue::filter_offers(list, keep, drop);
        OfferList work;

        const auto empty_main = [&] {
            w.tableWidget->setRowCount(0);
            w.filtrated_items.clear();
        };
        const auto empty_bare = [&] { bare->setRowCount(0); };
        f.tasks = {
            // The pipeline; each run starts from an empty table, as after a start.
            {"pipeline", empty_main, [&] { w.filtrate_apply_list(list); }, {}},
            {"bare", empty_bare, [&] { bare_fill(bare, cells); }, {}},
            {"filter",
             [] {},
             [&] {
                 if (catalogue::filter_offers(list, keep, drop).size() != f.shown)
                     std::abort();
             },
             {}},
            {"sort",
             [&] {
                 work = unsorted;
                 work.detach();
             },
             [&] { catalogue::sort_offers(work, sortId); },
             {}},
            {"display-empty",
             [&] {
                 empty_main();
                 w.filtrated_items = shown;
             },
             [&] { w.display(); },
             {}},
            // Over the same full list, as a sort click asks of display().
            {"display-full",
             [&] {
                 w.filtrated_items = shown;
                 if (w.tableWidget->rowCount() != f.shown)
                     w.display();
             },
             [&] { w.display(); },
             {}},
            {"bare-full",
             [&] { bare_fill(bare, cells); },
             [&] {
                 bare->setRowCount(0);
                 bare_fill(bare, cells);
             },
             {}},
        };
        if (!profile.isEmpty()) {
            f.tasks.erase(
                std::remove_if(f.tasks.begin(), f.tasks.end(), [&](const Task &t) { return profile != t.name; }),
                f.tasks.end());
            if (f.tasks.empty()) {
                usage();
                return 2;
            }
        }
        // The tasks take turns, so a change in the machine's load touches all alike.
        for (int r = 0; r < f.runs; ++r)
            for (Task &t : f.tasks)
                t.once();

        // Both tables hold what the pipeline shows.
        if (profile.isEmpty()) {
            w.filtrate_apply_list(list);
            bare_fill(bare, cells);
            for (int r : {0, f.shown / 2, f.shown - 1})
                for (int c = 0; c < kOfferFields; ++c)
                    if (f.shown &&
                        (!bare->item(r, c) || bare->item(r, c)->text() != w.tableWidget->item(r, c)->text() ||
                         bare->item(r, c)->textAlignment() != w.tableWidget->item(r, c)->textAlignment())) {
                        std::fprintf(stderr, "the two tables differ at row %d column %d\n", r, c);
                        return 1;
                    }
            if (w.tableWidget->rowCount() != f.shown || bare->rowCount() != f.shown) {
                std::fprintf(stderr, "the tables do not have %d rows\n", f.shown);
                return 1;
            }
        }
        w.tableWidget->setRowCount(0);
        bare->setRowCount(0);
        settle();
        all.push_back(std::move(f));
    }
    if (!profile.isEmpty()) {
        for (const Figures &f : all)
            std::printf("%s at %d offers: median %.2f ms\n", profile.constData(), f.offers, f.tasks[0].ms());
        return 0;
    }

    std::printf("Offer list: MainWindow::filtrate_apply_list (keep %s, drop %s, price up) against a bare\n"
                "QTableWidget fill of the same cells, QT_QPA_PLATFORM=%s. Median ms of the runs; every timing\n"
                "includes the event processing after the call (delayed layout, first paint).\n\n",
                qPrintable(keep.join(QLatin1Char('/'))), qPrintable(drop.join(QLatin1Char('/'))),
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? "default" : qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("%8s %7s %4s | %9s %9s %7s\n", "offers", "shown", "runs", "pipeline", "bare", "ratio");
    for (const Figures &f : all)
        std::printf("%8d %7d %4d | %9.2f %9.2f %6.2fx\n", f.offers, f.shown, f.runs, f.ms("pipeline"), f.ms("bare"),
                    f.ms("pipeline") / f.ms("bare"));
    std::printf("\nParts, median ms:\n");
    std::printf("%8s | %9s %9s %13s %13s %9s %12s | %13s\n", "offers", "filter", "sort", "display:empty",
                "display:full", "bare:full", "parts sum", "parse per 1k");
    for (const Figures &f : all)
        std::printf("%8d | %9.2f %9.2f %13.2f %13.2f %9.2f %12.2f | %13.2f\n", f.offers, f.ms("filter"), f.ms("sort"),
                    f.ms("display-empty"), f.ms("display-full"), f.ms("bare-full"),
                    f.ms("filter") + f.ms("sort") + f.ms("display-empty"), f.parsePer1000);
    std::printf("\n");
    const auto at = [&](int n) {
        return std::find_if(all.begin(), all.end(), [n](const Figures &f) { return f.offers == n; });
    };
    if (at(10000) != all.end()) {
        const double r = at(10000)->ms("pipeline") / at(10000)->ms("bare");
        std::printf("goal: pipeline within 1.30x of the bare fill at 10,000 offers: %.2fx  %s\n", r,
                    r <= 1.3 ? "met" : "MISSED");
    }
    if (at(10000) != all.end() && at(100000) != all.end()) {
        const double r = at(100000)->ms("pipeline") / at(10000)->ms("pipeline");
        const double b = at(100000)->ms("bare") / at(10000)->ms("bare");
        std::printf("goal: pipeline at 100,000 within 11x of 10,000: %.2fx  %s   (bare fill: %.2fx)\n", r,
                    r <= 11 ? "met" : "MISSED", b);
    }
    std::printf("\nshown = rows left by the filters (the rows both tables get);\n"
                "filter = catalogue::filter_offers (keep and drop in one pass) on the delivered list; sort =\n"
                "sort_offers (price up) on the filtered list; display:empty = MainWindow::display() into an empty\n"
                "table; display:full = display() over the same list already shown (a sort click); bare:full =\n"
                "setRowCount(0) and the bare fill over a full table; parts sum = filter + sort + display:empty;\n"
                "parse per 1k = offers_from_array of the delivered records, ms per 1,000 offers (median of the runs,\n"
                "at least 3, after a warm-up; not part of the pipeline).\n");
    return 0;
}
