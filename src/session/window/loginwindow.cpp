#include "session/window/loginwindow.h"

#include "platform.h"
#include "session/cookiefile.h"
#include "session/window/mywebengineview.h"
#include "window/accessibility.h"
#include "window/startup.h"

#include <QIcon>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

LoginWindow::LoginWindow() : QWidget(nullptr)
{
    accessibility::expose_as_dialog(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("淘宝登陆"));
    setWindowIcon(startup::window_icon(QStringLiteral("3.svg")));
    resize(400, 650);
    auto *layout = new QVBoxLayout(this);
    m_save = new QPushButton(QStringLiteral("登陆后点击更新cookies"));
    accessibility::let_screen_readers_read_pages();
    m_view = new MyWebEngineView; // holds the browser's whole session from now on
    m_view->load(platform::login_page());
    layout->addWidget(m_save);
    layout->addWidget(m_view);
    connect(m_save, &QPushButton::clicked, this, &LoginWindow::save_cookies);
    auto *leave = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(leave, &QShortcut::activated, this, &QWidget::close);
}

void LoginWindow::tell(const QString &line)
{
    // The button keeps the outcome as its description, which a screen reader
    // reads out with the button that was just pressed.
    m_save->setAccessibleDescription(line);
    emit message(line);
}

void LoginWindow::save_cookies()
{
    if (m_view->cookies.isEmpty()) {
        // Writing "[]" would throw away a session that may still work.
        tell(QStringLiteral("尚未获得登录信息，cookie.txt 未改动，请先在页面中登录"));
        return;
    }
    const QVector<CookieRecord> cookies = m_view->get_cookie();
    const Done written = cookiefile::write(cookiefile::kFileName, cookies);
    if (!written.ok()) {
        const QString error = written.failure().with_advice(QString());
        tell(error);
        // The session would be lost silently otherwise.
        QMessageBox box(QMessageBox::Warning, windowTitle(), error, QMessageBox::Ok, this);
        box.exec();
        return;
    }
    tell(QStringLiteral("已将 %1 个 cookie 保存到 cookie.txt").arg(cookies.size()));
}
