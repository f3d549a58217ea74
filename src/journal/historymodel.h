#pragma once

#include "journal/history.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

class QIODevice;

// The journal's calls as a table, newest first: time (local), title, step,
// outcome and the platform's words. Rows are read from the journal a page at a
// time as the view asks for them, so a journal of a hundred thousand calls
// opens as fast as one of ten.
namespace journal {

class HistoryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { Time, Title, StepColumn, OutcomeColumn, Words, Columns };
    static constexpr int kPageRows = 200;

    explicit HistoryModel(QObject *parent = nullptr);

    // Reads the journal in `folder` (again), with the filter kept. `notices`
    // get what is to be said once (a damaged journal moved aside).
    Result<void> open(const QString &folder, QStringList *notices);
    // Shows the calls of `filter`.
    Result<void> set_filter(const Filter &filter);
    const Filter &filter() const { return m_filter; }
    bool journal_exists() const { return !m_history.empty(); }

    // The row's call; nothing where it could not be read.
    const CallRow *row_at(int row) const;
    // Writes every call of the filter, newest first, as CSV to `out`; the number of calls.
    Result<int> write_csv(QIODevice &out) const;
    // Why a page of rows could not be read; empty when all went well.
    QString failure() const { return m_failure; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    Result<void> reload();

    History m_history;
    Filter m_filter;
    int m_count = 0;
    // Pages read, the latest last; a few hundred rows each, some dozens kept.
    mutable QHash<int, QVector<CallRow>> m_pages;
    mutable QList<int> m_pageOrder;
    mutable QString m_failure;
};

} // namespace journal
