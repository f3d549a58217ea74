#include "session/window/loginwindow.h"

#include "platform.h"
#include "session/cookiefile.h"
#include "session/window/mywebengineview.h"
#include "window/startup.h"

#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

LoginWindow::LoginWindow() : QWidget(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("淘宝登陆"));
    setWindowIcon(startup::window_icon(QStringLiteral("3.svg")));
    resize(400, 650);
    auto *layout = new QVBoxLayout(this);
    m_save = new QPushButton(QStringLiteral("登陆后点击更新cookies"));
    m_view = new MyWebEngineView; // holds the browser's whole session from now on
    m_view->load(platform::login_page());
    layout->addWidget(m_save);
    layout->addWidget(m_view);
    connect(m_save, &QPushButton::clicked, this, &LoginWindow::save_cookies);
}

void LoginWindow::save_cookies()
{
    if (m_view->cookies.isEmpty()) {
        // Writing "[]" would throw away a session that may still work.
        emit message(QStringLiteral("尚未获得登录信息，cookie.txt 未改动，请先在页面中登录"));
        return;
    }
    const Done written = cookiefile::write(cookiefile::kFileName, m_view->get_cookie());
    if (!written.ok()) {
        // The session would be lost silently otherwise.
        QMessageBox box(QMessageBox::Warning, windowTitle(), written.failure().with_advice(QString()), QMessageBox::Ok,
                        this);
        box.exec();
    }
}
