#pragma once

#include <QWidget>

class MyWebEngineView;
class QPushButton;

// The login window: the platform's mobile login page in an embedded browser,
// under a button that saves the session's cookies to cookie.txt. Closing it
// frees it, browser page and all: a closed login window is never shown again.
class LoginWindow : public QWidget
{
    Q_OBJECT

public:
    LoginWindow();

    void save_cookies();

    MyWebEngineView *view() const { return m_view; }
    QPushButton *saveButton() const { return m_save; }

signals:
    // One line for the main window's log.
    void message(const QString &text);

private:
    void tell(const QString &line);

    QPushButton *m_save;
    MyWebEngineView *m_view;
};
