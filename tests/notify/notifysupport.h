#pragma once

// What the tests of notifications and of the daily run share: a stand-in
// push service (receiver.py beside this file), a real HTTP server on
// 127.0.0.1 that records what apprise sends it; a look at every process's
// command line while a push runs; the simulator's information file for the
// command-line demo, two offers to apply for, and a timer's environment.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "testsupport.h"

class PushReceiver
{
public:
    // Answers every request with `status` after `delaySeconds`.
    explicit PushReceiver(int status = 200, double delaySeconds = 0)
    {
        m_process.start(QStringLiteral(QUORBEL_RECEIVER_PYTHON),
                        {QStringLiteral(QUORBEL_RECEIVER), m_dir.filePath(QStringLiteral("log")),
                         QString::number(status), QString::number(delaySeconds)});
        if (m_process.waitForReadyRead(10000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~PushReceiver()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    PushReceiver(const PushReceiver &) = delete;
    PushReceiver &operator=(const PushReceiver &) = delete;

    int port() const { return m_port; }
    // Every request so far: {method, path, headers, body}.
    QJsonArray requests() const
    {
        QJsonArray all;
        QFile log(m_dir.filePath(QStringLiteral("log")));
        if (!log.open(QIODevice::ReadOnly))
            return all;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                all.append(QJsonDocument::fromJson(line).object());
        }
        return all;
    }
    // The JSON body of request `i` (json:// and ntfy:// both send one).
    QJsonObject body(int i) const
    {
        return QJsonDocument::fromJson(requests().at(i).toObject().value(QStringLiteral("body")).toString().toUtf8())
            .object();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// The command lines of every process of the machine now, each with its
// arguments joined by blanks.
inline QStringList all_command_lines()
{
    QStringList lines;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        pid.toInt(&number);
        if (!number)
            continue;
        QFile cmdline(proc.filePath(pid + QStringLiteral("/cmdline")));
        if (cmdline.open(QIODevice::ReadOnly))
            lines << QString::fromUtf8(cmdline.readAll().replace('\0', ' '));
    }
    return lines;
}

// Writes the simulator's information file for the command-line demo into
// `dir`; returns its path.
inline QString write_simulator_info(const QTemporaryDir &dir) { return write_simulator_info(dir.path()); }

// The simulator's platform as a fresh day: two offers under cateId2=6, both
// to be applied for.
inline void two_offers()
{
    Simulator &sim = the_simulator();
    sim.reset();
    sim.control_raw(QStringLiteral("/__sim/catalogue"),
                    "{\"query\":\"cateId2=6\",\"offers\":[{\"id\":101,\"title\":\"面膜A\",\"price\":9,\"totalNum\":2,"
                    "\"requestNum\":3,\"startTime\":1700000099999,\"endTime\":1700600000000,\"pic\":\"//x/1.jpg\"},"
                    "{\"id\":102,\"title\":\"面膜B\",\"price\":5,\"totalNum\":1,\"requestNum\":0,\"startTime\":"
                    "1700000099999,\"endTime\":1700600000000,\"pic\":\"//x/2.jpg\"}]}");
}

// The environment a timer gives a program: no display, no desktop session,
// no locale, no URLs to push to; `extra` added.
inline QProcessEnvironment timer_environment(const QProcessEnvironment &extra = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANG", "LANGUAGE", "LC_ALL",
                             "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "QUORBEL_NOTIFY_URLS"})
        env.remove(QString::fromLatin1(name));
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    return env;
}
