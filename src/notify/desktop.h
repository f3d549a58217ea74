#pragma once

#include "result.h"

#include <QObject>
#include <QSet>

namespace notify {

struct Report;

// The desktop's notifications: the freedesktop notification service
// (org.freedesktop.Notifications) on the user's session bus, through QtDBus.
// A desktop without that service, or no session bus at all (a timer, a
// terminal over ssh), is no error: the notification is simply not shown, and
// the caller says so once.
class Desktop : public QObject
{
    Q_OBJECT

public:
    explicit Desktop(QObject *parent = nullptr);

    // Sends `report` and waits for the service's answer, a few seconds at
    // most: its id for the notification, or why it could not be shown.
    static Result<uint> send_now(const Report &report);

    // Sends `report` without waiting; `sent` or `failed` follows. A click on
    // the notification emits `clicked`.
    void send(const Report &report);

signals:
    void sent(uint id);
    void failed(const QString &line);
    void clicked();

private slots:
    void action_invoked(uint id, const QString &action);
    void closed(uint id, uint reason);

private:
    void listen();

    bool m_listening = false;
    QSet<uint> m_shown; // notifications of ours the service still shows
};

// Whether the process has a session bus to talk to: one named by
// DBUS_SESSION_BUS_ADDRESS, or the user's bus socket in XDG_RUNTIME_DIR.
// Without either nothing is tried, so that no bus is started on the way.
bool has_session_bus();

} // namespace notify
