#include "notify/window/notifydialog.h"

#include "notify/desktop.h"
#include "notify/push.h"
#include "notify/report.h"
#include "notify/window/onscreen.h"
#include "workers.h"

#include <QButtonGroup>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <utility>

NotifyDialog::NotifyDialog(const NotifySettings &settings, notify::Desktop *desktop, QWidget *parent)
    : QDialog(parent), m_desktop(desktop)
{
    setWindowTitle(QStringLiteral("通知设置"));
    auto *layout = new QVBoxLayout(this);

    auto *intro =
        new QLabel(QStringLiteral("申请结束时（窗口不在前台时，以及用命令行 --notify 和每日自动申请时）告诉你结果："
                                  "发一条桌面通知，并用 apprise 推送到下面的地址（手机、聊天软件、邮件）。"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto *urlsLabel = new QLabel(QStringLiteral("推送地址（每行一个 Apprise URL）："));
    m_urls = new QPlainTextEdit;
    m_urls->setPlainText(settings.urls.join(u'\n'));
    m_urls->setTabChangesFocus(true);
    // Without wrapping each URL stays on one visual line, so the line numbers that save() names
    // match what the user sees.
    m_urls->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_urls->setAccessibleName(QStringLiteral("推送地址"));
    m_urls->setAccessibleDescription(QStringLiteral("每行一个 Apprise URL，例如 ntfy://主题"));
    m_urls->setPlaceholderText(QStringLiteral("ntfy://主题\ntgram://机器人令牌/聊天 ID\nbark://服务器/设备码\n"
                                              "schan://SendKey\ndingtalk://令牌/\nmailtos://用户:密码@邮箱服务器"));
    urlsLabel->setBuddy(m_urls);
    auto *examples = new QLabel(QStringLiteral("地址中含有令牌，请勿外传；它们保存在只有你能读的 config.ini 中。"
                                               "需要 Debian 的 apprise 软件包。"));
    examples->setWordWrap(true);
    layout->addWidget(urlsLabel);
    layout->addWidget(m_urls, 1);
    layout->addWidget(examples);

    auto *when = new QGroupBox(QStringLiteral("何时通知"));
    auto *whenLayout = new QVBoxLayout(when);
    m_always = new QRadioButton(QStringLiteral("每次申请结束都通知"));
    m_needed = new QRadioButton(QStringLiteral("只在需要处理时通知（重新登陆、完成验证、申请没有完成）"));
    auto *group = new QButtonGroup(this);
    group->addButton(m_always);
    group->addButton(m_needed);
    (settings.onlyWhenNeeded ? m_needed : m_always)->setChecked(true);
    whenLayout->addWidget(m_always);
    whenLayout->addWidget(m_needed);
    layout->addWidget(when);

    m_test = new QPushButton(QStringLiteral("发送测试通知"));
    m_test->setAccessibleDescription(QStringLiteral("发一条桌面通知，并推送到上面的每个地址"));
    m_status = new QLabel;
    m_status->setWordWrap(true);
    // Plain-text format keeps status lines, which may carry a failure's words, from being read as
    // rich text; they stay selectable so they can be copied.
    m_status->setTextFormat(Qt::PlainText);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_status->setAccessibleName(QStringLiteral("通知设置的结果"));
    auto *testRow = new QHBoxLayout;
    testRow->addWidget(m_test);
    testRow->addStretch(1);
    layout->addLayout(testRow);
    layout->addWidget(m_status);

    // In the order Tab goes, whatever the desktop's style.
    auto *buttons = new QHBoxLayout;
    auto *saveButton = new QPushButton(QStringLiteral("保存"));
    auto *cancelButton = new QPushButton(QStringLiteral("取消"));
    saveButton->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);

    connect(m_test, &QPushButton::clicked, this, &NotifyDialog::send_test);
    // The test's desktop notification: its answer replaces the first line of the status.
    connect(m_desktop, &notify::Desktop::sent, this, [this] {
        // std::exchange clears the pending flag and returns its old value, so only the first
        // answer after send_test() touches the status; answers to notifications this dialog did
        // not send are ignored.
        if (std::exchange(m_desktopPending, false))
            update(0, QStringLiteral("桌面通知已发出"), false);
    });
    connect(m_desktop, &notify::Desktop::failed, this, [this](const QString &why) {
        if (std::exchange(m_desktopPending, false))
            update(0, why, true);
    });
    connect(saveButton, &QPushButton::clicked, this, &NotifyDialog::save);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // The order the eye follows: the addresses, when, the test, then save or cancel.
    setTabOrder(m_urls, m_always);
    setTabOrder(m_always, m_needed);
    setTabOrder(m_needed, m_test);
    setTabOrder(m_test, saveButton);
    setTabOrder(saveButton, cancelButton);
    m_urls->setFocus();

    // The size is at least 560 by 420, then keep_on_screen() shrinks and moves the dialog to fit
    // the screen.
    resize(qMax(560, sizeHint().width()), qMax(420, sizeHint().height()));
    keep_on_screen(this);
}

QString NotifyDialog::status() const { return m_status->text(); }

void NotifyDialog::say(const QString &line, bool failure)
{
    // A failure shows in red; any other text clears the style sheet.
    m_status->setStyleSheet(failure ? QStringLiteral("color: #c00;") : QString());
    m_status->setText(line);
}

void NotifyDialog::update(int line, const QString &text, bool failure)
{
    // An index past the lines shown is ignored rather than growing the list.
    if (line >= m_said.size())
        return;
    m_said[line] = text;
    // m_failed only turns on until send_test() resets it, so one failed channel keeps the whole
    // status red.
    m_failed = m_failed || failure;
    say(m_said.join(u'\n'), m_failed);
}

QStringList NotifyDialog::typed_urls(int *bad) const
{
    QStringList urls;
    const QStringList lines = m_urls->toPlainText().split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString url = lines.at(i).trimmed();
        if (url.isEmpty())
            continue;
        if (!settingsfile::is_notify_url(url)) {
            *bad = i + 1;
            return {};
        }
        urls << url;
    }
    *bad = 0;
    return urls;
}

NotifySettings NotifyDialog::settings() const
{
    NotifySettings s;
    int bad = 0;
    // Bad lines are not reported here: with one present typed_urls returns nothing and the
    // settings hold no URL; usable_urls then drops repeats.
    s.urls = notify::usable_urls(typed_urls(&bad));
    s.onlyWhenNeeded = m_needed->isChecked();
    return s;
}

void NotifyDialog::save()
{
    int bad = 0;
    typed_urls(&bad);
    if (bad > 0) {
        say(QStringLiteral("第 %1 行不是通知地址：应为 服务名://…，例如 ntfy://主题").arg(bad), true);
        // Focus returns to the edit so the line can be corrected while the dialog stays open.
        m_urls->setFocus();
        return;
    }
    accept();
}

void NotifyDialog::send_test()
{
    int bad = 0;
    const QStringList urls = typed_urls(&bad);
    if (bad > 0) {
        say(QStringLiteral("第 %1 行不是通知地址：应为 服务名://…，例如 ntfy://主题").arg(bad), true);
        return;
    }
    const notify::Report report = notify::test_report(QDir::currentPath());
    // Each test starts from fresh status lines and clears the failed state left by an earlier
    // test.
    m_said = QStringList{QStringLiteral("正在发送桌面通知…")};
    m_failed = false;
    if (!urls.isEmpty())
        m_said << QStringLiteral("正在推送到 %1…").arg(notify::masked_urls(urls));
    say(m_said.join(u'\n'), false);
    m_desktopPending = true;
    m_desktop->send(report);
    if (urls.isEmpty())
        return;
    m_test->setEnabled(false);
    auto *worker = new notify::PushWorker(urls, report);
    // The dialog may be closed before the push is through: then nobody is told here.
    connect(worker, &notify::PushWorker::pushed, this, [this](bool ok, const QString &line) {
        update(1, line, !ok);
        m_test->setEnabled(true);
    });
    workers::adopt(worker);
    worker->start();
}
