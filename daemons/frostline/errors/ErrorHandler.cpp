#include "errors/ErrorHandler.h"

#include "buslink/ThreadEnd.h"
#include "station/runtime.h"

#include <QDebug>

namespace {
const QString kFaultwardenService = QStringLiteral("de.tolvik.Faultwarden");
const QString kFaultwardenPath = QStringLiteral("/");
} // namespace

ErrorHandler::ErrorHandler(QObject* parent)
    : QObject(parent)
    , m_bus(station::connectPrivateBus(QStringLiteral("/")))
    , m_proxy(kFaultwardenService, kFaultwardenPath, m_bus)
    , m_client(m_proxy)
{
    m_client.moveToThread(&m_clientThread);
    m_clientThread.setObjectName(QStringLiteral("Dbus dtc client thread"));
    m_clientThread.start(QThread::InheritPriority);
    if (!m_bus.isConnected())
        qCritical() << "[ErrorHandler] not connected to bus";
}

ErrorHandler::~ErrorHandler()
{
    buslink::endThread(m_clientThread, {&m_client});
}

QVector<int> ErrorHandler::troubleCodes(eErrorId id)
{
    switch (id) {
    case eComCpuTemperature:
        return {0xFF0903, 0xFF0902};
    case eMcuTemperature:
        return {0xFF0102};
    case eRelayTemperature:
        return {0xFF0202};
    case eUnassigned:
        return {0xFF000A};
    case eInputPathTemperature:
        return {0xFF0302};
    case eOutputPathTemperature:
        return {0xFF0402};
    case eHmiBoardSensorMissing:
        return {0x100025};
    case eEmmcTemperature:
        return {0xFF0902};
    case eEnergyMeterTemperature:
        return {0xFF0702};
    case eLteTemperature:
        return {0xFF0602};
    }
    return {};
}

void ErrorHandler::onNewError(ErrorHandler::eErrorId id, bool active)
{
    // The state belongs to the id: ids 0 and 7 share a code but not their state. An unknown
    // id has no code, so whatever its state nothing is sent.
    if (unsigned(id) >= m_lastStates.size())
        return;
    bool& last = m_lastStates[unsigned(id)];
    if (last == active)
        return;
    last = active;
    for (int code : troubleCodes(id)) {
        const QDBusMessage reply = active
            ? m_client.callMethod(QStringLiteral("SetDTCActive"), QVariant(qint32(code)), QVariant(QString(QLatin1String(""))))
            : m_client.callMethod(QStringLiteral("SetDTCPassive"), QVariant(qint32(code)));
        if (reply.type() != QDBusMessage::ReplyMessage)
            qWarning() << "[ErrorHandler] Could not set DTC" << int(reply.type()) << reply.errorName();
    }
}
