// Offer list benchmark: the main window's whole pipeline for a delivered list
// (MainWindow::filtrate_apply_list: keep filter, exclude filter, price sort,
// table fill) beside a bare loop that fills a plain QTableWidget in a shown
// window with the same cells; and the pipeline's parts alone (filter, sort,
// display into an empty table, display over a full one as a sort click does).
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
#include "mainwindow.h"
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QStringMatcher>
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
const char *const kSpecs[] = {"", "30ml", "50ml", "100ml", "5片装", "10片装", "旅行装", "正装", "礼盒装",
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
        const QString spec = QString::fromUtf8(pick(rng, kSpecs));
        QString title;
        if (i % 11 == 5)
            title = QStringLiteral("%1\"爆款\"%2 买1送1 & 赠<小样>").arg(brand, word);
        else if (i % 11 == 8)
            title = QStringLiteral("%1 %2 'VIP专享' 满99减10 & 包邮 %3").arg(brand, word, spec);
        else
            title = QString(QString::fromUtf8(pick(rng, kPromotions)) + brand + QLatin1Char(' ') + word +
                            QLatin1Char(' ') + spec)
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

// ---- sketches of a faster pipeline (bench only, not the product's code) ------

// Keep and drop in one pass over the titles: each title is read once, and no
// row is copied until it is known to stay (keep_matching and drop_matching
// copy every kept row into a new list each). Same rows in the same order as
// keep_matching followed by drop_matching: an offer goes with the first keep
// keyword its title holds.
OfferList filter_one_pass(const OfferList &offers, bool keepOn, const QStringList &keep, bool dropOn,
                          const QStringList &drop)
{
    // Each keyword's search table is made once, not once a title.
    std::vector<QStringMatcher> keepers, droppers;
    for (const QString &k : keep)
        keepers.emplace_back(k);
    for (const QString &d : drop)
        droppers.emplace_back(d);
    std::vector<std::vector<int>> buckets(size_t(keepOn ? keep.size() : 1));
    int total = 0;
    for (int i = 0; i < offers.size(); ++i) {
        const QString &title = offers.at(i)[offer::Title].shown();
        int bucket = 0;
        if (keepOn) {
            bucket = -1;
            for (size_t k = 0; k < keepers.size() && bucket < 0; ++k)
                if (keepers[k].indexIn(title) >= 0)
                    bucket = int(k);
            if (bucket < 0)
                continue;
        }
        if (dropOn && std::any_of(droppers.begin(), droppers.end(),
                                  [&](const QStringMatcher &d) { return d.indexIn(title) >= 0; }))
            continue;
        buckets[size_t(bucket)].push_back(i);
        ++total;
    }
    OfferList out;
    out.reserve(total);
    for (const std::vector<int> &bucket : buckets)
        for (int i : bucket)
            out.append(offers.at(i));
    return out;
}

// MainWindow::display() with the table's model quiet while the cells go in
// (each setItem otherwise emits dataChanged, which the view handles cell by
// cell), and without turning the table's updates off and on: the rows'
// removal and insertion already schedule one layout and one repaint of what
// is visible, while turning updates back on repaints the whole table (headers
// and frame too) once more.
void display_quiet_model(MainWindow &w)
{
    QTableWidget *table = w.tableWidget;
    const QSignalBlocker quiet(table);
    table->verticalHeader()->setDefaultSectionSize(30);
    table->setRowCount(0);
    table->setRowCount(w.filtrated_items.size());
    const QSignalBlocker quietModel(table->model());
    for (int i = 0; i < w.filtrated_items.size(); ++i) {
        const OfferRow &row = w.filtrated_items.at(i);
        for (int m = 0; m < kOfferFields; ++m) {
            auto *cell = new QTableWidgetItem(row[size_t(m)].shown());
            cell->setTextAlignment(Qt::AlignCenter);
            table->setItem(i, m, cell);
        }
    }
}

// MainWindow::filtrate_apply_list with both changes, the same log lines.
void pipeline_sketch(MainWindow &w, const OfferList &all)
{
    const bool keepOn = w.checkBox->isChecked(), dropOn = w.checkBox_2->isChecked();
    if (keepOn)
        w.printf(QStringLiteral("正在保留设定想要的商品信息..."));
    if (dropOn)
        w.printf(QStringLiteral("正在清除不想要的商品信息..."));
    w.filtrated_items = filter_one_pass(all, keepOn, catalogue::keywords(w.textEdit->toPlainText()), dropOn,
                                        catalogue::keywords(w.textEdit_2->toPlainText()));
    catalogue::sort_offers(w.filtrated_items, w.buttonGroup->checkedId());
    display_quiet_model(w);
    w.printf(QStringLiteral("\n获取信息完毕！\n"));
}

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
    double parse = 0;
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
                         "--profile runs only TASK (pipeline, bare, filter, sort, display-empty, ...) --runs times\n"
                         "per size, for a profiler such as perf.\n");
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
    startup::set_application_font();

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
        QElapsedTimer parseTimer;
        parseTimer.start();
        const catalogue::Offers made = catalogue::offers_from_array(json);
        f.parse = double(parseTimer.nsecsElapsed()) / 1e6;
        if (!made.error.isEmpty() || made.rows.size() != f.offers) {
            std::fprintf(stderr, "offers_from_array: %s\n", qPrintable(made.error));
            return 1;
        }
        const OfferList list = made.rows;

        // What the pipeline shows, and the same cells as texts for the bare fill.
        w.filtrate_apply_list(list);
        const OfferList shown = w.filtrated_items;
        f.shown = shown.size();
        std::vector<QString> cells;
        cells.reserve(size_t(f.shown) * kOfferFields);
        for (const OfferRow &row : shown)
            for (int c = 0; c < kOfferFields; ++c)
                cells.push_back(row[size_t(c)].shown());
        const OfferList unsorted = catalogue::drop_matching(catalogue::keep_matching(list, keep), drop);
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
            // The bare fill with painting held off during the fill (for reference).
            {"bare-noupdates",
             empty_bare,
             [&] {
                 bare->setUpdatesEnabled(false);
                 bare_fill(bare, cells);
                 bare->setUpdatesEnabled(true);
             },
             {}},
            {"filter",
             [] {},
             [&] {
                 OfferList l = catalogue::keep_matching(list, keep);
                 l = catalogue::drop_matching(l, drop);
                 if (l.size() != f.shown)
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
            // The sketches of a faster pipeline.
            {"filter-one-pass",
             [] {},
             [&] {
                 if (filter_one_pass(list, true, keep, true, drop).size() != f.shown)
                     std::abort();
             },
             {}},
            {"display-quiet-model",
             [&] {
                 empty_main();
                 w.filtrated_items = shown;
             },
             [&] { display_quiet_model(w); },
             {}},
            {"pipeline-sketch", empty_main, [&] { pipeline_sketch(w, list); }, {}},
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

        // The sketch shows what the pipeline shows, row for row, and paints
        // the same pixels where the table is.
        if (profile.isEmpty()) {
            const auto painted = [&] {
                const QRect r = w.tableWidget->geometry();
                return w.screen()->grabWindow(w.winId(), r.x(), r.y(), r.width(), r.height()).toImage();
            };
            empty_main();
            settle();
            const QImage emptyTable = painted();
            w.filtrate_apply_list(list);
            settle();
            const QImage byPipeline = painted();
            empty_main();
            settle();
            pipeline_sketch(w, list);
            settle();
            if (painted() != byPipeline || byPipeline == emptyTable) {
                std::fprintf(stderr, "the sketch does not paint what the pipeline paints\n");
                return 1;
            }
            bool same = w.filtrated_items.size() == shown.size() && w.tableWidget->rowCount() == f.shown;
            for (int r = 0; same && r < f.shown; ++r)
                same = w.filtrated_items.at(r)[offer::Id] == shown.at(r)[offer::Id] &&
                       w.tableWidget->item(r, 0)->text() == shown.at(r)[offer::Title].shown() &&
                       w.tableWidget->item(r, 8)->text() == shown.at(r)[offer::Id].shown();
            if (!same) {
                std::fprintf(stderr, "the sketch does not show what the pipeline shows\n");
                return 1;
            }
        }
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
    std::printf("%8s | %9s %9s %13s %13s | %11s %9s %12s | %11s\n", "offers", "filter", "sort", "display:empty",
                "display:full", "bare:no-upd", "bare:full", "parts sum", "parse once");
    for (const Figures &f : all)
        std::printf("%8d | %9.2f %9.2f %13.2f %13.2f | %11.2f %9.2f %12.2f | %11.1f\n", f.offers, f.ms("filter"),
                    f.ms("sort"), f.ms("display-empty"), f.ms("display-full"), f.ms("bare-noupdates"),
                    f.ms("bare-full"), f.ms("filter") + f.ms("sort") + f.ms("display-empty"), f.parse);
    std::printf("\nSketches of a faster pipeline (bench code, same rows, same order), median ms:\n");
    std::printf("%8s | %9s %13s %13s %7s\n", "offers", "filter:1", "display:quiet", "pipeline:new", "ratio");
    for (const Figures &f : all)
        std::printf("%8d | %9.2f %13.2f %13.2f %6.2fx\n", f.offers, f.ms("filter-one-pass"),
                    f.ms("display-quiet-model"), f.ms("pipeline-sketch"), f.ms("pipeline-sketch") / f.ms("bare"));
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
                "filter = keep_matching + drop_matching on the delivered list; sort = sort_offers (price up) on the\n"
                "filtered list; display:empty = MainWindow::display() into an empty table; display:full = display()\n"
                "over the same list already shown (a sort click); bare:no-upd = the bare fill with updates off during\n"
                "the fill; bare:full = setRowCount(0) and the bare fill over a full table; parts sum = filter + sort\n"
                "+ display:empty; parse once = offers_from_array of the delivered records (not part of the pipeline).\n"
                "filter:1 = keep and drop in one pass over the titles (a QStringMatcher a keyword), rows copied\n"
                "once; display:quiet = display() with the model's signals blocked while the cells go in and without\n"
                "turning updates off and on; pipeline:new = both, with the same sort and log lines; its ratio is\n"
                "against the bare fill. The sketch's rows and painted pixels are checked against the pipeline's.\n");
    return 0;
}
