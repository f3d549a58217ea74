/*
 * Shows reports as notifications of the freedesktop notification service on the session bus. Both
 * ways of sending first check that a session bus exists. They then ask the service for its
 * capabilities, so the body is HTML-escaped only for a service that reads markup, and then call
 * Notify. send_now blocks on each call; send chains two asynchronous calls and ends in sent or
 * failed. Ids of shown notifications are kept in m_shown, which the ActionInvoked and
 * NotificationClosed signals, subscribed once by listen, check and trim.
 */
#include "notify/desktop.h"

#include "notify/report.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

namespace notify {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The menu entry's name: the service takes the icon and the program's name from it.
const QString kDesktopEntry = QStringLiteral("io.github.quorbel.Quorbel");
constexpr int kWaitMs = 5000;

const QString kNoBus = QStringLiteral("没有桌面会话（D-Bus 会话总线），未显示桌面通知");
const QString kNoService = QStringLiteral("桌面没有通知服务（org.freedesktop.Notifications），未显示桌面通知");

QString failed_call(const QDBusError &error)
{
    // No such service, no reply or a timeout all mean no notification service answers; other
    // errors are named in the line.
    if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::NoReply ||
        error.type() == QDBusError::Timeout || error.type() == QDBusError::TimedOut)
        return kNoService;
    // The service's own words may be English; its name for the error is enough.
    return QStringLiteral("桌面通知服务拒绝了通知（%1），未显示桌面通知").arg(error.name());
}

QDBusMessage call(const QString &method) { return QDBusMessage::createMethodCall(kService, kPath, kInterface, method); }

// The Notify call for `report`. A service that reads markup in the body
// would take "<" or "&" of a folder's name for it.
QDBusMessage notify_call(const Report &report, bool markup, bool clickable)
{
    QString body = report.body();
    if (markup)
        body = body.toHtmlEscaped();
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
    // Critical stays on screen until seen: a login to renew, a verification to pass.
    const bool urgent = report.need == Need::LogIn || report.need == Need::Verify;
    // The urgency hint is a byte, hence uchar; 1 is normal.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(urgent ? 2 : 1));
    QStringList actions;
    // "default" is the key a click on the notification body sends, the one action_invoked looks
    // for.
    if (clickable)
        actions << QStringLiteral("default") << QStringLiteral("打开 Quorbel");
    QDBusMessage m = call(QStringLiteral("Notify"));
    // replaces_id 0 asks for a new notification; the expiry -1 leaves the timeout to the service.
    m << QStringLiteral("Quorbel") << uint(0) << kDesktopEntry << report.title << body << actions << hints << int(-1);
    return m;
}

} // namespace

bool has_session_bus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(QDir(runtime).filePath(QStringLiteral("bus"))).exists();
}

Desktop::Desktop(QObject *parent) : QObject(parent) {}

Result<uint> Desktop::send_now(const Report &report)
{
    if (!has_session_bus())
        return Failure(kNoBus);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Failure(kNoBus);
    // send_now never offers a click action, since it subscribes to no signals.
    const QDBusMessage caps = bus.call(call(QStringLiteral("GetCapabilities")), QDBus::Block, kWaitMs);
    if (caps.type() == QDBusMessage::ErrorMessage)
        return Failure(failed_call(QDBusError(caps)));
    const QStringList capabilities = caps.arguments().value(0).toStringList();
    const QDBusMessage answer = bus.call(
        notify_call(report, capabilities.contains(QStringLiteral("body-markup")), false), QDBus::Block, kWaitMs);
    if (answer.type() == QDBusMessage::ErrorMessage)
        return Failure(failed_call(QDBusError(answer)));
    return answer.arguments().value(0).toUInt();
}

void Desktop::listen()
{
    // m_listening becomes true only when both subscriptions succeed, so a failed one is tried
    // again on the next send.
    if (m_listening)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    m_listening =
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(action_invoked(uint, QString))) &&
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(closed(uint, uint)));
}

void Desktop::send(const Report &report)
{
    if (!has_session_bus() || !QDBusConnection::sessionBus().isConnected()) {
        emit failed(kNoBus);
        return;
    }
    listen();
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto *capsWatcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call(QStringLiteral("GetCapabilities")), kWaitMs), this);
    // report is captured by value because the lambda runs after send returns; each watcher deletes
    // itself in its own handler.
    connect(capsWatcher, &QDBusPendingCallWatcher::finished, this, [this, report](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> caps = *w;
        if (caps.isError()) {
            emit failed(failed_call(caps.error()));
            return;
        }
        const QStringList capabilities = caps.value();
        const QDBusMessage m = notify_call(report, capabilities.contains(QStringLiteral("body-markup")),
                                           capabilities.contains(QStringLiteral("actions")));
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(m, kWaitMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *n) {
            n->deleteLater();
            const QDBusPendingReply<uint> id = *n;
            if (id.isError()) {
                emit failed(failed_call(id.error()));
                return;
            }
            // The id is stored before sent is emitted, so a later click matches it.
            m_shown.insert(id.value());
            emit sent(id.value());
        });
    });
}

void Desktop::action_invoked(uint id, const QString &action)
{
    // The service tells every program of every click: only ours count.
    if (m_shown.contains(id) && action == QLatin1String("default"))
        emit clicked();
}

void Desktop::closed(uint id, uint reason)
{
    // However a notification closed, it can no longer be clicked, so its id is dropped.
    Q_UNUSED(reason)
    m_shown.remove(id);
}

} // namespace notify
