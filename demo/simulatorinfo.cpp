/*
 * Reads the JSON file a running simulator leaves, then checks that it names a base, a CA and a key
 * hash and that the simulator is still running with its CA file present. Separately, demo_folder
 * prepares the demo folder beside the program: owner-only, with a link to its icons.
 */
#include "simulatorinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <csignal>

namespace {

// Signal 0 sends nothing and only checks the process; EPERM means it exists under another user.
// Zero or negative ids would address process groups, so they count as dead.
bool process_alive(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

} // namespace

bool read_simulator_info(const QString &path, SimulatorInfo *info, QString *error)
{
    const QString start = QStringLiteral("请先启动模拟器：python3 sim/simulator.py --info-file %1"
                                         "（scripts/run.sh 和 scripts/cli-demo.sh 会自动启动它）")
                              .arg(path);
    QFile file(path);
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("找不到模拟器信息文件 %1，模拟器没有在运行：%2").arg(path, start);
        return false;
    }
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取模拟器信息文件 %1：它不是文件或没有读取权限").arg(path);
        return false;
    }
    // Reads at most 1 MiB; bytes that are not a JSON object give an empty object, so the check
    // below rejects the file.
    const QJsonObject object = QJsonDocument::fromJson(file.read(1024 * 1024)).object();
    info->base = object.value(QStringLiteral("base")).toString();
    info->ca = object.value(QStringLiteral("ca")).toString();
    info->spki = object.value(QStringLiteral("spki")).toString();
    info->domain = object.value(QStringLiteral("domain")).toString();
    if (info->base.isEmpty() || info->ca.isEmpty() || info->spki.isEmpty()) {
        *error = QStringLiteral("%1 不是模拟器信息文件（应为 sim/simulator.py --info-file 写下的 JSON）").arg(path);
        return false;
    }
    // A simulator that has stopped takes its certificates with it, and leaves
    // the file behind.
    const qint64 pid = qint64(object.value(QStringLiteral("pid")).toDouble());
    // A file without "pid" is judged only by whether its CA file still exists.
    if ((object.contains(QStringLiteral("pid")) && !process_alive(pid)) || !QFileInfo::exists(info->ca)) {
        *error = QStringLiteral("模拟器没有在运行（%1 是它上次运行时留下的）：%2").arg(path, start);
        return false;
    }
    return true;
}

QString demo_folder(QString *error)
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString folder = programDir.filePath(QStringLiteral("demo-account"));
    // mkpath also succeeds when the folder exists; the permissions become owner read, write and
    // enter only.
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        *error = QStringLiteral("无法建立演示文件夹 %1：请检查程序所在文件夹能否写入").arg(folder);
        return QString();
    }
    // The window finds its icons in ./resouses; a link, so the build keeps them current.
    const QString icons = QDir(folder).filePath(QStringLiteral("resouses"));
    // The relative target resolves from inside the folder to the program's own resouses; an
    // existing link, even a dangling one, is left alone.
    if (!QFileInfo(icons).isSymLink() && !QFileInfo::exists(icons) && programDir.exists(QStringLiteral("resouses")))
        QFile::link(QStringLiteral("../resouses"), icons);
    return folder;
}
