#pragma once

#include "catalogue/offerrow.h"
#include "settingsfile.h"
#include "ui_mainwindow.h" // MainWindow is its generated layout class, so every widget is a member

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVector>

class ApplyProduct;
class GetProduct;
namespace notify {
class Desktop;
struct Report;
} // namespace notify
class PictureFetch;
class QLabel;
class QTreeWidgetItem;
namespace journal {
enum class Origin : int;
}

// The single main window: category tree, keyword filter, picture preview, log
// pane, operation panel and offer table. Its handlers live beside the
// subsystem they belong to (session/, catalogue/, apply/, help/).
class MainWindow : public QMainWindow, public Ui_MainWindow
{
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    // The log pane: appends `value` as a new paragraph, shown as plain text.
    void printf(const QString &value);

    // Settings file config.ini.
    void load_settings();
    void save_settings();
    // Typing in a keyword box: saved once the typing pauses (kKeywordSaveDelayMs).
    void keywords_edited();
    static constexpr int kKeywordSaveDelayMs = 500;

    // Session.
    void login();
    void cheek_account();
    void import_login();

    // Category tree.
    QVector<int> states();
    void kind_changed(QTreeWidgetItem *item, int column);
    void kind_click();
    QStringList choose_stata();

    // Offer list.
    void show_apply_list();
    void filtrate_apply_list(const OfferList &all_list);
    void sort_apply_list();
    void display();
    void sort_list();
    void pic();
    void generateMenu(const QPoint &pos);

    // Applications.
    void start_apply();
    void apply(const QString &product_id, const QString &product_title);

    // The journal of runs: the day's count under "开始申请", the "申请记录" window.
    void show_today_count();
    void show_history();

    // Help.
    void us_it();
    void about_it();

    // Telling the user: "通知设置…", "每日自动申请…", and a run's end.
    void notify_settings();
    void daily_apply();
    // Tells the user of a run's end once it has ended, as config.ini's [notify] says.
    void watch_run(ApplyProduct *worker);
    // A desktop notification when the window is not the active one, and a
    // push to the URLs (`push`), when the settings want it.
    void tell(const notify::Report &report, bool push);
    NotifySettings notify_setup; // config.ini's [notify], as loaded and as "通知设置…" sets it

    OfferList filtrated_items;
    QPointer<GetProduct> get_thread;     // the latest fetch, while it lives
    QPointer<ApplyProduct> apply_thread; // the latest run of "开始申请", while it lives
    QPointer<ApplyProduct> apply_it;     // the latest run for one offer, while it lives
    QLabel *today_count = nullptr;       // "今日 12/15": the day's successful applications, across runs

private:
    // Keeps a window without a parent (login, usage, about) until the main
    // window goes at the end of the program; closing such a window only hides it.
    void keep_until_exit(QWidget *window);
    // The desktop's notification service, reached at the first notification.
    notify::Desktop *desktop();
    void start_run(ApplyProduct *worker, journal::Origin origin);

    QList<QPointer<QWidget>> m_ownWindows;
    quint64 m_pictureSerial = 0;           // the preview's latest picture download
    QPointer<PictureFetch> m_pictureFetch; // that download, while it lives
    bool m_settingsSaveFailed = false;     // reported once until a save succeeds again
    bool m_settingsKept = false;           // config.ini could not be read at start: never rewritten this run
    QTimer m_keywordSave;                  // runs while typed keywords wait to be saved
    bool m_logStarted = false;             // the log pane's first paragraph is in use
    notify::Desktop *m_desktop = nullptr;  // made at the first notification
    bool m_desktopFailureSaid = false;     // why no desktop notification is shown, said once
};
