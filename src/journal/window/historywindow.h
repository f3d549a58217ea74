#pragma once

#include "result.h"

#include <QDialog>
#include <QTimer>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QTableView;

namespace journal {
class HistoryModel;
}

// "申请记录": every gateway call of the account's runs, newest first (time in
// local time, title, step, outcome, the platform's words), narrowed to a day
// or a range of the platform's days and by a text in the titles, exported as
// CSV. A double click (or Enter) on a row opens the offer's page in the
// desktop's browser, as the offer table's "在网页中查看" does.
class HistoryWindow : public QDialog
{
    Q_OBJECT

public:
    // The choices of the day filter, in the list's order.
    enum Range { All, Today, Yesterday, LastWeek, LastMonth, Chosen };

    explicit HistoryWindow(const QString &folder, QWidget *parent = nullptr);

    // Reads the journal again (after a run).
    void reload();
    // Writes the shown calls (the whole filter, not only the rows on screen) to `path` as CSV.
    Result<void> export_csv(const QString &path);

    QComboBox *range() const { return m_range; }
    QDateEdit *from() const { return m_from; }
    QDateEdit *to() const { return m_to; }
    QLineEdit *search() const { return m_search; }
    QTableView *table() const { return m_table; }
    QPushButton *exportButton() const { return m_export; }
    journal::HistoryModel *model() const { return m_model; }
    // The line under the table: how many calls, or what went wrong.
    QString status() const;

signals:
    // One line for the main window's log: a damaged journal moved aside.
    void message(const QString &text);

private:
    void range_chosen();
    void apply_filter();
    void open_row(const QModelIndex &index);
    void ask_export();
    void show_status(const QString &text, bool failure);
    void fit_on_screen();

    QString m_folder;
    journal::HistoryModel *m_model;
    QComboBox *m_range;
    QDateEdit *m_from;
    QDateEdit *m_to;
    QLineEdit *m_search;
    QTableView *m_table;
    QLabel *m_status;
    QPushButton *m_export;
    QPushButton *m_close;
    QTimer m_searchPause; // the search follows typing once it pauses
    bool m_failed = false;
};
