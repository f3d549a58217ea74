/*
 * Shows History's calls as a table, newest first, reading rows only when the view asks for them.
 * Rows come in pages of kPageRows, and at most kPagesKept pages are cached, oldest use dropped
 * first. open and set_filter both end in reload, which clears the cache and takes the row count
 * from History::count inside a model reset. data asks row_at for each cell, and row_at reads a
 * missing page through History::calls. write_csv reads the whole filter again through each_call
 * and does not touch the cache.
 */
#include "journal/historymodel.h"

#include "textdisplay.h"

#include <QIODevice>

namespace journal {

namespace {

// With kPageRows at 200, this holds at most 10,000 rows.
constexpr int kPagesKept = 50;

} // namespace

HistoryModel::HistoryModel(QObject *parent) : QAbstractTableModel(parent) {}

Result<void> HistoryModel::open(const QString &folder, QStringList *notices)
{
    Result<History> opened = History::open(folder, notices);
    if (!opened) {
        // A failed open empties the model rather than leaving the previous journal on screen; the
        // filter is kept.
        beginResetModel();
        m_history = History();
        m_count = 0;
        m_pages.clear();
        m_pageOrder.clear();
        endResetModel();
        return opened.failure();
    }
    m_history = *opened;
    return reload();
}

Result<void> HistoryModel::set_filter(const Filter &filter)
{
    m_filter = filter;
    return reload();
}

Result<void> HistoryModel::reload()
{
    // The cache is cleared inside the reset, so the view can never be given rows of an old filter.
    // m_count is set before endResetModel so the view reads the new row count.
    beginResetModel();
    m_pages.clear();
    m_pageOrder.clear();
    m_failure.clear();
    const Result<int> counted = m_history.count(m_filter);
    // A failed count shows zero rows, and the failure is returned to the caller.
    m_count = counted ? *counted : 0;
    endResetModel();
    if (!counted)
        return counted.failure();
    return {};
}

const CallRow *HistoryModel::row_at(int row) const
{
    if (row < 0 || row >= m_count)
        return nullptr;
    // For example row 450 lies on page 2, which holds rows 400 to 599. That page is read with
    // offset 400 and limit 200, and the row is at index 50 in it.
    const int page = row / kPageRows;
    if (!m_pages.contains(page)) {
        const Result<QVector<CallRow>> read = m_history.calls(m_filter, true, page * kPageRows, kPageRows);
        // The reason is kept in m_failure and nothing is cached, so the next request for this page
        // reads it again.
        if (!read) {
            m_failure = read.failure().reason;
            return nullptr;
        }
        // Once 50 pages are held, the least recently used one, first in m_pageOrder, is dropped.
        if (m_pageOrder.size() >= kPagesKept)
            m_pages.remove(m_pageOrder.takeFirst());
        m_pages.insert(page, *read);
    } else {
        // A page that was already cached moves to the end of the use order.
        m_pageOrder.removeOne(page);
    }
    m_pageOrder << page;
    const QVector<CallRow> &rows = m_pages[page];
    const int at = row % kPageRows;
    // A page can hold fewer rows than the count promised if the journal changed after the count;
    // those rows give null.
    return at < rows.size() ? &rows.at(at) : nullptr;
}

Result<int> HistoryModel::write_csv(QIODevice &out) const
{
    // After the first failed write no more lines are written, but each_call still walks every row.
    bool written = out.write(csv_header_line()) >= 0;
    const Result<int> rows = m_history.each_call(
        m_filter, true, [&](const CallRow &row) { written = written && out.write(csv_line(row)) >= 0; });
    // A read failure is reported first. A write failure is reported only when the read went well,
    // using the device's error text.
    if (rows && !written)
        return Failure(out.errorString());
    return rows;
}

int HistoryModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

int HistoryModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : Columns; }

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    const CallRow *row = row_at(index.row());
    // An unreadable row shows a marker text in its Words column and nothing in the other columns.
    if (!row)
        return role == Qt::DisplayRole && index.column() == Words ? QStringLiteral("（无法读取）") : QVariant();
    const Call &c = row->call;
    // The tooltip is the same for every column of a row.
    if (role == Qt::ToolTipRole) {
        // Everything the journal knows of the call.
        QStringList lines{QStringLiteral("商品 id：%1").arg(textdisplay::shown_name(c.offerId))};
        if (!c.code.isEmpty())
            lines << QStringLiteral("平台代码：%1").arg(textdisplay::shown_name(c.code));
        lines
            << QStringLiteral("HTTP 状态：%1").arg(c.httpStatus ? QString::number(c.httpStatus) : QStringLiteral("无"))
            << QStringLiteral("用时：%1 毫秒").arg(c.durationMs) << QStringLiteral("来源：%1").arg(label(row->origin));
        return lines.join(u'\n');
    }
    switch (index.column()) {
    case Time:
        return local_time_text(c.sentMs);
    case Title:
        return textdisplay::shown_name(c.title);
    case StepColumn:
        return label(c.step);
    case OutcomeColumn:
        return label(c.outcome);
    case Words:
        return textdisplay::shown_excerpt(c.words, 200);
    default:
        return QVariant();
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Time:
        return QStringLiteral("时间");
    case Title:
        return QStringLiteral("商品名称");
    case StepColumn:
        return QStringLiteral("步骤");
    case OutcomeColumn:
        return QStringLiteral("结果");
    case Words:
        return QStringLiteral("平台的回应");
    default:
        return QVariant();
    }
}

} // namespace journal
