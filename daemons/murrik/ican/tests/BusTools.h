#pragma once
// busctl as the outside client of Murrik's iCAN interface on the test's private bus.

#include "link/tests/ToolRun.h"
#include "station/runtime.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QVariant>

namespace icantest {

inline const QString kService = QStringLiteral("de.Velmora.RPMessage");
inline const QString kIcanInterface = QStringLiteral("de.Velmora.RPMsg.iCan");

inline QString busctl(const QStringList& arguments)
{
    return runTool(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
}

// For calls whose success prints nothing.
inline bool busctlOk(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A property of /iCanController as text (a string unescaped, other values as printed by JSON).
inline QString icanProperty(const QString& name)
{
    const QString out = busctl({QStringLiteral("--json=short"), QStringLiteral("get-property"), kService,
                                QStringLiteral("/iCanController"), kIcanInterface, name});
    return QJsonDocument::fromJson(out.toUtf8()).object().value(QStringLiteral("data")).toVariant().toString();
}

} // namespace icantest
