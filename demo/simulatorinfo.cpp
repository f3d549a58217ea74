#include "simulatorinfo.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

bool read_simulator_info(const QString &path, SimulatorInfo *info, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    info->base = object.value(QStringLiteral("base")).toString();
    info->ca = object.value(QStringLiteral("ca")).toString();
    info->spki = object.value(QStringLiteral("spki")).toString();
    info->domain = object.value(QStringLiteral("domain")).toString();
    if (info->base.isEmpty() || info->ca.isEmpty() || info->spki.isEmpty()) {
        *error = QStringLiteral("%1 is not a simulator information file").arg(path);
        return false;
    }
    return true;
}
