#pragma once

#include "schedule/schedule.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimeEdit;

// "每日自动申请…": sets up, shows and removes the daily run of this account
// folder (schedule::install, find, remove): the time, how many offers at
// most, which categories (those ticked now, or all), and whether to tell the
// user when it ends. Where no user systemd runs, it shows the crontab lines
// to add instead.
class ScheduleDialog : public QDialog
{
    Q_OBJECT

public:
    // `ticked`: the category queries of the tree's ticks now, as "获取列表" would fetch them.
    ScheduleDialog(const QString &folder, const QStringList &ticked, QWidget *parent = nullptr);

    void set_schedule();
    void remove_schedule();

    QTimeEdit *timeEdit() const { return m_time; }
    QSpinBox *maxBox() const { return m_max; }
    QRadioButton *tickedButton() const { return m_ticked; }
    QRadioButton *allButton() const { return m_all; }
    QCheckBox *notifyBox() const { return m_notify; }
    QPushButton *setButton() const { return m_set; }
    QPushButton *removeButton() const { return m_remove; }
    QPushButton *closeButton() const { return m_close; }
    QString current() const;
    QString status() const;
    QString crontab() const;

signals:
    // One line for the main window's log.
    void message(const QString &text);

private:
    schedule::Plan plan() const;
    void show_state();
    void say(const QString &line, bool failure);

    const QString m_folder;
    const QStringList m_queries;
    QLabel *m_current;
    QTimeEdit *m_time;
    QSpinBox *m_max;
    QRadioButton *m_ticked;
    QRadioButton *m_all;
    QCheckBox *m_notify;
    QLabel *m_status;
    QPlainTextEdit *m_crontab;
    QPushButton *m_set;
    QPushButton *m_remove;
    QPushButton *m_close;
};
