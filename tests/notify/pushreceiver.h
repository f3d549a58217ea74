#pragma once

// A stand-in push service for the notification tests (receiver.py beside
// this file): a real HTTP server on 127.0.0.1 that records what apprise
// sends it, and a look at every process's command line while a push runs.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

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
