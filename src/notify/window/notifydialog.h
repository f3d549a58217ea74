#pragma once

#include "settingsfile.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace notify {
class Desktop;
}

// "通知设置…": the Apprise URLs to push to (one a line), whether to tell the
// user after every run or only when something needs them, and a test
// notification through every channel. Saving refuses a line that is no URL,
// naming its number (never the line: it holds a token).
class NotifyDialog : public QDialog
{
    Q_OBJECT

public:
    NotifyDialog(const NotifySettings &settings, notify::Desktop *desktop, QWidget *parent = nullptr);

    // The settings as the dialog holds them now, once they are valid.
    NotifySettings settings() const;
    // Sends the test notification: to the desktop, and to the URLs typed.
    void send_test();
    // Checks the URLs and closes as accepted when they are valid.
    void save();

    QPlainTextEdit *urlsEdit() const { return m_urls; }
    QRadioButton *alwaysButton() const { return m_always; }
    QRadioButton *neededButton() const { return m_needed; }
    QPushButton *testButton() const { return m_test; }
    QString status() const;

private:
    // The URLs of the edit, or nothing with the first bad line's number in `bad`.
    QStringList typed_urls(int *bad) const;
    void say(const QString &line, bool failure);
    void update(int line, const QString &text, bool failure);

    notify::Desktop *m_desktop;
    QPlainTextEdit *m_urls;
    QRadioButton *m_always;
    QRadioButton *m_needed;
    QPushButton *m_test;
    QLabel *m_status;
    QStringList m_said; // the lines the status shows, one per channel of the test
    bool m_failed = false;
    bool m_desktopPending = false; // the test's desktop notification has had no answer yet
};
