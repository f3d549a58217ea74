#include "window/mainwindow.h"

#include "catalogue/window/offercells.h"
#include "catalogue/window/picturefetch.h"
#include "settingsfile.h"
#include "version.h"
#include "window/accessibility.h"
#include "window/startup.h"

#include <QHeaderView>
#include <QIcon>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>

MainWindow::MainWindow() : QMainWindow(nullptr)
{
    setupUi(this);
    // Every widget keeps its place; a window smaller than the layout (a large
    // display scale, a small screen) scrolls it instead of cutting it off.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("centralScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // the widgets in it take the keyboard, and it follows them
    scroll->setWidgetResizable(true);
    QRect extent;
    for (const QWidget *child : centralwidget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        extent |= child->geometry();
    centralwidget->setMinimumSize(extent.right() + 1, extent.bottom() + 1);
    scroll->setWidget(takeCentralWidget());
    setCentralWidget(scroll);
    // A screen reader reads a panel's controls in the order they were made:
    // "开始申请" came before "获取列表", which stands above it on screen.
    accessibility::restack_top_to_bottom(groupBox_4);
    accessibility::name_children_with_parent(treeWidget);
    accessibility::show_menu_focus_on_alt(menubar);
    load_settings();

    // The layout creates every box ticked; a session starts with nothing chosen.
    for (int g = 0; g < treeWidget->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = treeWidget->topLevelItem(g);
        group->setCheckState(0, Qt::Unchecked);
        for (int leaf = 0; leaf < group->childCount(); ++leaf)
            group->child(leaf)->setCheckState(0, Qt::Unchecked);
    }

    // Connected only now, so that loading the settings and resetting the tree
    // above run no handler and never rewrite config.ini.
    connect(treeWidget, &QTreeWidget::itemClicked, this, &MainWindow::kind_click);
    connect(treeWidget, &QTreeWidget::itemChanged, this, &MainWindow::kind_changed);
    connect(treeWidget, &QTreeWidget::itemChanged, this, &accessibility::describe_part_ticked);
    connect(pushButton, &QPushButton::clicked, this, &MainWindow::login);
    connect(pushButton_2, &QPushButton::clicked, this, &MainWindow::cheek_account);
    connect(pushButton_4, &QPushButton::clicked, this, &MainWindow::start_apply);
    connect(pushButton_3, &QPushButton::clicked, this, &MainWindow::show_apply_list);
    connect(textEdit, &QTextEdit::textChanged, this, &MainWindow::keywords_edited);
    connect(textEdit_2, &QTextEdit::textChanged, this, &MainWindow::keywords_edited);
    m_keywordSave.setSingleShot(true);
    m_keywordSave.setInterval(kKeywordSaveDelayMs);
    connect(&m_keywordSave, &QTimer::timeout, this, &MainWindow::save_settings);
    connect(checkBox, &QCheckBox::stateChanged, this, &MainWindow::save_settings);
    connect(checkBox_2, &QCheckBox::stateChanged, this, &MainWindow::save_settings);
    // Saving comes before sorting, so a click stores the new order first.
    connect(buttonGroup, qOverload<QAbstractButton *>(&QButtonGroup::buttonClicked), this, &MainWindow::save_settings);
    connect(buttonGroup, qOverload<QAbstractButton *>(&QButtonGroup::buttonClicked), this, &MainWindow::sort_list);
    // The main actions from the keyboard, wherever focus is; each button's
    // tooltip (and so its description to a screen reader) names its key.
    const std::pair<QPushButton *, const char *> keys[] = {
        {pushButton, "Ctrl+L"}, {pushButton_2, "Ctrl+Shift+L"}, {pushButton_3, "F5"}, {pushButton_4, "Ctrl+Return"}};
    for (const auto &[button, key] : keys) {
        button->setShortcut(QKeySequence(QLatin1String(key), QKeySequence::PortableText));
        button->setToolTip(QStringLiteral("快捷键：") + button->shortcut().toString(QKeySequence::NativeText));
    }
    connect(import_browser, &QAction::triggered, this, &MainWindow::import_login);
    connect(notify_settings_action, &QAction::triggered, this, &MainWindow::notify_settings);
    connect(daily_apply_action, &QAction::triggered, this, &MainWindow::daily_apply);
    connect(apply_history, &QAction::triggered, this, &MainWindow::show_history);
    connect(how_to_use, &QAction::triggered, this, &MainWindow::us_it);
    connect(about_app, &QAction::triggered, this, &MainWindow::about_it);

    tableWidget->horizontalHeaderItem(offer::Title)->setSizeHint(QSize(15, 25));
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The layout's columns for the picture address and the product id go: a
    // screen reader would walk them, hidden or not. Each row keeps both on its
    // title cell.
    tableWidget->setColumnCount(offercells::kShownColumns);
    const int widths[offercells::kShownColumns] = {250, 50, 50, 80, 80, 130, 130};
    for (int column = 0; column < offercells::kShownColumns; ++column)
        tableWidget->setColumnWidth(column, widths[column]);
    tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableWidget, &QWidget::customContextMenuRequested, this, &MainWindow::generateMenu);
    connect(tableWidget, &QTableWidget::itemSelectionChanged, this, &MainWindow::pic);
    // The row menu from the keyboard: the Menu key opens it already, Shift+F10
    // at the current row.
    auto *rowMenu = new QShortcut(QKeySequence(QStringLiteral("Shift+F10"), QKeySequence::PortableText), tableWidget);
    rowMenu->setContext(Qt::WidgetWithChildrenShortcut);
    connect(rowMenu, &QShortcut::activated, this, [this] {
        const QModelIndex current = tableWidget->currentIndex();
        if (current.isValid())
            tableWidget->scrollTo(current);
        generateMenu(current.isValid() ? tableWidget->visualRect(current).center() : QPoint());
    });
    accessibility::show_whole_text_of_cut_cells(tableWidget);

    show_today_count();

    setWindowTitle(QStringLiteral("Quorbel ") + version::shown());
    setWindowIcon(startup::window_icon(QStringLiteral("app.svg")));
    const QString missingIcons = startup::missing_icons_message();
    if (!missingIcons.isEmpty())
        printf(missingIcons);
}

MainWindow::~MainWindow()
{
    if (m_keywordSave.isActive())
        save_settings(); // what was typed last is kept too
    if (m_pictureFetch)
        m_pictureFetch->requestInterruption(); // nobody is left to show its picture
    qDeleteAll(m_ownWindows);
}

void MainWindow::printf(const QString &value)
{
    // Appended as plain text, the way append() adds a paragraph, so that an
    // offer title holding "<" or "&" is shown as the platform wrote it.
    QScrollBar *bar = textBrowser->verticalScrollBar();
    const bool atBottom = bar->value() == bar->maximum();
    QTextCursor cursor(textBrowser->document());
    cursor.movePosition(QTextCursor::End);
    if (m_logStarted)
        cursor.insertBlock();
    cursor.insertText(value);
    m_logStarted = true;
    if (atBottom)
        bar->setValue(bar->maximum());
}

void MainWindow::keep_until_exit(QWidget *window)
{
    m_ownWindows.removeAll(QPointer<QWidget>());
    m_ownWindows.append(window);
}

void MainWindow::load_settings()
{
    const settingsfile::ReadResult r = settingsfile::read(settingsfile::kFileName);
    checkBox->setChecked(r.keepSwitch.value_or(0) != 0);
    textEdit->setPlainText(settingsfile::words_to_lines(r.keepWords.value_or(QString())));
    checkBox_2->setChecked(r.dropSwitch.value_or(0) != 0);
    textEdit_2->setPlainText(settingsfile::words_to_lines(r.dropWords.value_or(QString())));
    if (QAbstractButton *sort = buttonGroup->button(r.sortId.value_or(-1)))
        sort->setChecked(true);
    notify_setup = r.notify;
    // A file that could not be read at all may still hold the user's settings:
    // this run leaves it alone, and says so once, here.
    m_settingsKept = r.keepFile;
    if (!r.problems.isEmpty())
        printf(settingsfile::problems_message(r));
}

void MainWindow::keywords_edited()
{
    // Rewriting the file at every keystroke held the window up while typing;
    // it is rewritten once typing pauses, and at the end. Emptying a switched-on
    // list switches it off at once, which saves.
    if ((checkBox->isChecked() && textEdit->document()->isEmpty()) ||
        (checkBox_2->isChecked() && textEdit_2->document()->isEmpty())) {
        save_settings();
        return;
    }
    m_keywordSave.start();
}

void MainWindow::save_settings()
{
    m_keywordSave.stop(); // this save takes in whatever was typed
    // An empty keyword list cannot be switched on. Unticking here emits
    // stateChanged, which runs a complete save of its own before this one goes on.
    const QString keep = textEdit->toPlainText();
    if (keep.isEmpty())
        checkBox->setChecked(false);
    Settings s;
    s.keepWords = settingsfile::lines_to_words(keep);
    s.keepSwitch = checkBox->checkState();

    const QString drop = textEdit_2->toPlainText();
    if (drop.isEmpty())
        checkBox_2->setChecked(false);
    s.dropWords = settingsfile::lines_to_words(drop);
    s.dropSwitch = checkBox_2->checkState();

    s.sortId = buttonGroup->checkedId();
    s.notify = notify_setup;

    if (m_settingsKept)
        return;
    QString error;
    if (settingsfile::write(settingsfile::kFileName, s, &error)) {
        m_settingsSaveFailed = false;
    } else if (!m_settingsSaveFailed) {
        m_settingsSaveFailed = true;
        printf(error);
    }
}
