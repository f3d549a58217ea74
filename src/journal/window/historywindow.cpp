/*
 * Shows the journal's calls in a dialog with a table over a HistoryModel, narrowed by a date
 * range, two date edits and a title search, with a status line and export. The constructor wires
 * the widgets; reload opens the journal through the model and passes the model's notices out
 * through message, then apply_filter turns the widgets into a journal::Filter for set_filter and
 * reports the row count. m_failed is the shared state: once opening fails, apply_filter does
 * nothing until a later reload succeeds, so the failure stays on the status line. Export writes
 * the model's filtered rows, not only the visible ones, through a QSaveFile.
 */
#include "journal/window/historywindow.h"

#include "apply/gateway.h"
#include "journal/historymodel.h"
#include "localfile.h"
#include "platform.h"
#include "textdisplay.h"
#include "window/startup.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>

namespace {

// Each edit restarts a single-shot timer of this length, so typing a word filters once, a quarter
// second after the last key.
constexpr int kSearchPauseMs = 250;

// The platform's date (China time, as the range box's tooltip says), so "今天" here and the day
// count in the main window use the same day.
QDate today() { return journal::china_date(journal::system_now()); }

} // namespace

HistoryWindow::HistoryWindow(const QString &folder, QWidget *parent)
    : QDialog(parent), m_folder(folder), m_model(new journal::HistoryModel(this))
{
    setWindowTitle(QStringLiteral("申请记录"));
    setWindowIcon(startup::window_icon(QStringLiteral("app.svg")));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);

    // The filter: a day or a range of the platform's days, and a text in the titles.
    auto *rangeLabel = new QLabel(QStringLiteral("日期："));
    // The items' order must match the Range enum, because range_chosen and apply_filter compare
    // currentIndex() with its values.
    m_range = new QComboBox;
    m_range->addItems({QStringLiteral("全部"), QStringLiteral("今天"), QStringLiteral("昨天"),
                       QStringLiteral("最近 7 天"), QStringLiteral("最近 30 天"), QStringLiteral("指定日期")});
    m_range->setAccessibleName(QStringLiteral("日期范围"));
    m_range->view()->setAccessibleName(QStringLiteral("日期范围的选项")); // the list it opens
    m_range->setToolTip(QStringLiteral("按北京时间划分日期，与平台的“今日”相同"));
    rangeLabel->setBuddy(m_range);
    auto *fromLabel = new QLabel(QStringLiteral("从"));
    m_from = new QDateEdit;
    auto *toLabel = new QLabel(QStringLiteral("到"));
    m_to = new QDateEdit;
    for (QDateEdit *edit : {m_from, m_to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // Both edits start at today and disabled; only the "指定日期" choice enables them for editing.
        edit->setDate(today());
        edit->setEnabled(false);
    }
    m_from->setAccessibleName(QStringLiteral("开始日期"));
    m_to->setAccessibleName(QStringLiteral("结束日期"));
    fromLabel->setBuddy(m_from);
    toLabel->setBuddy(m_to);
    auto *searchLabel = new QLabel(QStringLiteral("商品名称："));
    m_search = new QLineEdit;
    m_search->setPlaceholderText(QStringLiteral("输入商品名称中的文字"));
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(QStringLiteral("搜索商品名称"));
    // The clear button the line edit makes for itself, named for a screen reader.
    for (QToolButton *clear : m_search->findChildren<QToolButton *>())
        clear->setAccessibleName(QStringLiteral("清除搜索文字"));
    searchLabel->setBuddy(m_search);
    auto *filters = new QHBoxLayout;
    filters->addWidget(rangeLabel);
    filters->addWidget(m_range);
    filters->addWidget(fromLabel);
    filters->addWidget(m_from);
    filters->addWidget(toLabel);
    filters->addWidget(m_to);
    filters->addSpacing(16);
    filters->addWidget(searchLabel);
    filters->addWidget(m_search, 1);

    m_table = new QTableView;
    m_table->setModel(m_model);
    m_table->setAccessibleName(QStringLiteral("申请记录表"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTabKeyNavigation(false); // Tab goes on to the buttons
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 8);
    // Fixed widths: measuring a hundred thousand rows' contents would read every one of them.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Needs one width per model column: fewer initialisers leave the rest zero-width, and more
    // will not compile.
    const int widths[journal::HistoryModel::Columns] = {150, 330, 70, 130, 200};
    for (int c = 0; c < journal::HistoryModel::Columns; ++c)
        m_table->setColumnWidth(c, widths[c]);
    m_table->setToolTip(QStringLiteral("双击一行（或按回车）在浏览器中打开该商品的页面"));

    m_status = new QLabel;
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAccessibleName(QStringLiteral("申请记录状态"));
    m_export = new QPushButton(QStringLiteral("导出 CSV…"));
    m_export->setAccessibleName(QStringLiteral("导出 CSV"));
    m_close = new QPushButton(QStringLiteral("关闭"));
    // Enter in the search box filters; it presses no button.
    for (QPushButton *button : {m_export, m_close}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_export);
    bottom->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(m_table, 1);
    layout->addLayout(bottom);

    setTabOrder(m_range, m_from);
    setTabOrder(m_from, m_to);
    setTabOrder(m_to, m_search);
    setTabOrder(m_search, m_table);
    setTabOrder(m_table, m_export);
    setTabOrder(m_export, m_close);

    m_searchPause.setSingleShot(true);
    m_searchPause.setInterval(kSearchPauseMs);
    connect(&m_searchPause, &QTimer::timeout, this, &HistoryWindow::apply_filter);
    // textEdited fires only for the user's typing, not for setText, and each keystroke restarts
    // the pause.
    connect(m_search, &QLineEdit::textEdited, &m_searchPause, qOverload<>(&QTimer::start));
    // Enter filters at once; apply_filter stops the pause timer, so the pending timeout does not
    // filter a second time.
    connect(m_search, &QLineEdit::returnPressed, this, &HistoryWindow::apply_filter);
    // activated, not currentIndexChanged: choosing the same item again still recomputes the dates,
    // so "今天" picked again after midnight moves to the new day.
    connect(m_range, qOverload<int>(&QComboBox::activated), this, &HistoryWindow::range_chosen);
    // A date change filters at once; range_chosen blocks these signals while it sets the dates
    // itself.
    connect(m_from, &QDateEdit::dateChanged, this, &HistoryWindow::apply_filter);
    connect(m_to, &QDateEdit::dateChanged, this, &HistoryWindow::apply_filter);
    connect(m_table, &QTableView::activated, this, &HistoryWindow::open_row);
    connect(m_export, &QPushButton::clicked, this, &HistoryWindow::ask_export);
    // reject only hides the dialog; it stays a child of the main window, which finds it and
    // reloads it the next time.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    // Sized and placed before the journal is read; reload comes last because apply_filter reads
    // every widget made above.
    fit_on_screen();
    reload();
}

// With a 1366×768 free area and the guessed 16×40 frame, the size stays 920×560 and the framed
// 936×600 is centred; on an 800×600 area it shrinks to 784×560, so the framed window fills the
// area exactly.
void HistoryWindow::fit_on_screen()
{
    // Inside the screen's free area (no panel or dock over it), centred on
    // the window that opened it where there is one.
    const QWidget *over = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen *screen = over ? over->screen() : this->screen();
    const QRect area = screen->availableGeometry();
    // The title bar and borders, known once the window is shown; before, a fair guess.
    QSize frame = frameGeometry().size() - geometry().size();
    // Before the window is first shown, the frame and the client geometry are the same, so the
    // difference is empty.
    if (frame.isEmpty())
        frame = QSize(16, 40);
    const QSize size = QSize(920, 560).boundedTo(area.size() - frame);
    resize(size);
    QRect placed(QPoint(), size + frame);
    placed.moveCenter(over ? over->frameGeometry().center() : area.center());
    // qMax keeps the upper bound at least the lower one, so a window wider than the area sticks to
    // its left edge rather than going off it.
    placed.moveLeft(qBound(area.left(), placed.left(), qMax(area.left(), area.right() - placed.width() + 1)));
    placed.moveTop(qBound(area.top(), placed.top(), qMax(area.top(), area.bottom() - placed.height() + 1)));
    move(placed.topLeft());
}

QString HistoryWindow::status() const { return m_status->text(); }

void HistoryWindow::show_status(const QString &text, bool failure)
{
    m_status->setText(text);
    m_status->setStyleSheet(failure ? QStringLiteral("color: #c00;") : QString());
}

void HistoryWindow::reload()
{
    QStringList notices;
    // Notices are passed on even when opening fails, so the log still says what happened to a
    // damaged journal.
    const Result<void> opened = m_model->open(m_folder, &notices);
    for (const QString &line : notices)
        emit message(line);
    if (!opened) {
        // Left set until a later reload succeeds; apply_filter returns early meanwhile, so the
        // failure text is not overwritten.
        m_failed = true;
        show_status(QStringLiteral("无法读取申请记录 %1：%2").arg(journal::kFileName, opened.failure().reason), true);
        return;
    }
    m_failed = false;
    apply_filter();
}

void HistoryWindow::range_chosen()
{
    // All, Today and Chosen keep first and last at today; with the 10th as today, "最近 7 天" gives
    // the 4th to the 10th, seven days including today.
    const QDate day = today();
    QDate first = day, last = day;
    switch (m_range->currentIndex()) {
    case Yesterday:
        first = last = day.addDays(-1);
        break;
    case LastWeek:
        first = day.addDays(-6);
        break;
    case LastMonth:
        first = day.addDays(-29);
        break;
    default:
        break;
    }
    const bool chosen = m_range->currentIndex() == Chosen;
    // Chosen keeps whatever dates the user last left; All sets them to today, but apply_filter
    // ignores them then.
    if (!chosen) {
        // Shown for what they are; set without filtering twice.
        const QSignalBlocker a(m_from), b(m_to);
        m_from->setDate(first);
        m_to->setDate(last);
    }
    m_from->setEnabled(chosen);
    m_to->setEnabled(chosen);
    apply_filter();
}

void HistoryWindow::apply_filter()
{
    // Whatever triggered the filter, a pending search pause is now redundant.
    m_searchPause.stop();
    if (m_failed)
        return;
    journal::Filter filter;
    if (m_range->currentIndex() != All) {
        QDate first = m_from->date(), last = m_to->date();
        // A "from" later than "to" is taken as the same range in reverse rather than as an empty
        // one.
        if (last < first)
            std::swap(first, last);
        filter = journal::days(first, last);
    }
    // The title text applies to every range, "全部" included.
    filter.title = m_search->text();
    const Result<void> shown = m_model->set_filter(filter);
    if (!shown) {
        show_status(QStringLiteral("无法读取申请记录 %1：%2").arg(journal::kFileName, shown.failure().reason), true);
        return;
    }
    const int rows = m_model->rowCount();
    // Export is offered only when the filter has rows to write.
    m_export->setEnabled(rows > 0);
    // A journal not yet made is told apart from a filter that matches nothing.
    if (!m_model->journal_exists())
        show_status(QStringLiteral("还没有申请记录：每次申请后，这里会列出每个商品的收藏店铺和申请结果"), false);
    else if (rows == 0)
        show_status(QStringLiteral("没有符合条件的记录"), false);
    else
        show_status(QStringLiteral("共 %1 条").arg(QLocale::c().toString(rows)), false);
}

void HistoryWindow::open_row(const QModelIndex &index)
{
    // row_at gives null where the model has no row for the index, and then nothing opens.
    const journal::CallRow *row = m_model->row_at(index.row());
    if (!row)
        return;
    // As the offer table's "在网页中查看": an id that may not go into an address opens nothing.
    if (!gateway::is_product_id(row->call.offerId)) {
        show_status(QStringLiteral("无法打开商品页面：商品 id“%1”无效，只能由字母和数字组成")
                        .arg(textdisplay::shown_name(row->call.offerId)),
                    true);
        return;
    }
    QDesktopServices::openUrl(platform::offer_page(row->call.offerId));
}

Result<void> HistoryWindow::export_csv(const QString &path)
{
    // Written as it is read, whatever its size; the file appears whole or not at all.
    QSaveFile file(path);
    // Every write failure names the target path in the system's separators.
    const auto failed = [&](const QString &reason) -> Result<void> {
        return Failure(QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), reason));
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed(localfile::error_text(errno));
    // The model writes every row of the current filter and returns how many it wrote.
    const Result<int> rows = m_model->write_csv(file);
    if (!rows)
        return Failure(QStringLiteral("无法读取申请记录：%1").arg(rows.failure().reason));
    if (!file.commit())
        return failed(file.error() == QFileDevice::ResourceError ? localfile::error_text(ENOSPC)
                                                                 : localfile::error_text(errno));
    // The success is shown on the status line, replacing the row count.
    show_status(QStringLiteral("已导出 %1 条到 %2").arg(*rows).arg(QDir::toNativeSeparators(path)), false);
    return {};
}

void HistoryWindow::ask_export()
{
    // The suggested file goes in the Documents folder, or in the home folder when none is known,
    // named with today's date as eight digits.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString suggested =
        QDir(folder.isEmpty() ? QDir::homePath() : folder)
            .filePath(QStringLiteral("申请记录-%1.csv").arg(today().toString(QStringLiteral("yyyyMMdd"))));
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("导出申请记录"), suggested,
                                                      QStringLiteral("CSV 文件 (*.csv)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    const Result<void> written = export_csv(path);
    if (!written)
        show_status(QStringLiteral("导出失败：%1").arg(written.failure().reason), true);
}
