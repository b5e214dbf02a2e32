#include "tarrow/PowerControlClient.h"

#include "buslink/cBusLink.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "station/runtime.h"

#include <QCoreApplication>

namespace {

// The power controller as the sleep handshake addresses it (the daemons reach the same
// interface on the system controller's name at "/PowerController").
const QString kService = QStringLiteral("de.Velmora.sysCtrl.PowerController");
const QString kPath = QStringLiteral("/");
// Named connections are shared inside a process, so every client of the process uses one.
const QString kConnectionName = QStringLiteral("/");

} // namespace

PowerControlClient::PowerControlClient(QObject* parent)
    : QObject(parent)
    , m_connection(station::connectPrivateBus(kConnectionName))
{
    m_power = new CPowerControllerDBusInterface(kService, kPath, m_connection, this);
    m_link = new cBusLink(*m_power, this);
    if (m_link->isServiceAvailable())
        registerClient();
    else
        qWarning("Wait service to come up");
    connect(m_power, &CPowerControllerDBusInterface::indSleep, this, &PowerControlClient::indicateSleep);
    connect(m_link, &cBusLink::serviceStarted, this, &PowerControlClient::registerClient);
}

PowerControlClient::~PowerControlClient()
{
    // The link refers to the proxy: it goes first.
    delete m_link;
    m_link = nullptr;
}

void PowerControlClient::registerClient()
{
    m_power->registerTarrowClient(QCoreApplication::applicationName());
}

void PowerControlClient::ackknowledgeSleep()
{
    const QString name = QCoreApplication::applicationName();
    qInfo("Sleep ack from %s", qPrintable(name));
    m_power->ackSleep(name, true);
}
