#pragma once

#include "catalogue/offerrow.h"
#include "ui_mainwindow.h" // MainWindow is its generated layout class, so every widget is a member

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVector>

class ApplyProduct;
class GetProduct;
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

    OfferList filtrated_items;
    QPointer<GetProduct> get_thread;     // the latest fetch, while it lives
    QPointer<ApplyProduct> apply_thread; // the latest run of "开始申请", while it lives
    QPointer<ApplyProduct> apply_it;     // the latest run for one offer, while it lives
    QLabel *today_count = nullptr;       // "今日 12/15": the day's successful applications, across runs

private:
    // Keeps a window without a parent (login, usage, about) until the main
    // window goes at the end of the program; closing such a window only hides it.
    void keep_until_exit(QWidget *window);
    void start_run(ApplyProduct *worker, journal::Origin origin);

    QList<QPointer<QWidget>> m_ownWindows;
    quint64 m_pictureSerial = 0;           // the preview's latest picture download
    QPointer<PictureFetch> m_pictureFetch; // that download, while it lives
    bool m_settingsSaveFailed = false;     // reported once until a save succeeds again
    bool m_settingsKept = false;           // config.ini could not be read at start: never rewritten this run
    QTimer m_keywordSave;                  // runs while typed keywords wait to be saved
    bool m_logStarted = false;             // the log pane's first paragraph is in use
};
