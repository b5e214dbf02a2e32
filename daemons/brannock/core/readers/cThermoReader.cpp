/*
 * Keeps the store's thermo decrease value in step with a D-Bus service: the property is read once
 * when the service starts, and a change signal brings later updates. start() sets up the service
 * watch and also hands over sig_initialThermoStart for a service that is already registered, so
 * both cases end in onThermoServiceStarted(). When the service stops, the interface is released
 * and the stored value is left as it was.
 */
#include "core/readers/cThermoReader.h"

#include "core/readers/PeerServices.h"
#include "core/store/iDatabase.h"

#include "buslink/cBusLink.h"
#include "clients/thermal/frostLineDbusInterface.h"

#include <QDebug>

namespace peers = brannock::peers;

cThermoReader::cThermoReader(iDatabase& store, QObject* parent)
    : cServiceReader(store, parent)
{
    // Queued, so the first read runs later from this object's event loop and not inside the
    // emitting call.
    connect(this, &cThermoReader::sig_initialThermoStart, this, &cThermoReader::onThermoServiceStarted,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

cThermoReader::~cThermoReader()
{
    delete m_thermo;
}

bool cThermoReader::start(QDBusConnection& connection)
{
    qInfo().noquote() << "[cThermoReader] Starting Thermo Processing - this may block";
    watch(connection, {peers::frostlineService}, &cThermoReader::onThermoServiceStarted,
          &cThermoReader::onThermoServiceStopped, true);
    startLaterIfRegistered(peers::frostlineService, "[cThermoReader] Dbus is available - start reading immediately",
                           &cThermoReader::sig_initialThermoStart);
    return true;
}

void cThermoReader::onThermoServiceStarted()
{
    qInfo().noquote() << "[cThermoReader] ThermoManager Service was started";
    if (!bus()) {
        qCritical().noquote() << "[cThermoReader] DBus not initialized";
        return;
    }
    make(m_thermo, peers::frostlineService, peers::frostlinePath);
    if (!m_thermo->isValid())
        qCritical().noquote() << "[cThermoReader] Got service started from ThermoManager but interface is not valid";
    // Subscribed before the property is read, so a change between the two steps still arrives as a
    // signal.
    connect(m_thermo, &frostLineDbusInterface::currentReductionChanged, this, &cThermoReader::onThermSig_ThermoDecrease);
    if (!m_thermo->isValid()) {
        qCritical().noquote() << "[cThermoReader] ThermoManager interface not yet valid!";
        return;
    }
    cBusLink link(*m_thermo);
    QVariant reduction;
    const QDBusError error = link.getProperty("currentReduction", reduction);
    // canConvert() only compares types: a string "abc" passes it, then convert() fails and the
    // store is not written.
    if (error.type() == QDBusError::NoError && reduction.canConvert<double>() && reduction.convert(QMetaType::Double)) {
        m_store.setThermoDecreaseValue(reduction.toDouble());
        return;
    }
    qWarning().noquote() << "[cThermoReader] Could not get currentReduction" << QDBusError::errorString(error.type());
    qCritical().noquote() << "[cThermoReader] Could not initialize from ThermoManager";
}

void cThermoReader::onThermSig_ThermoDecrease(double inPowerDecrease)
{
    qInfo().noquote() << "[cThermoReader] Thermo management decrease: " << inPowerDecrease << "%";
    m_store.setThermoDecreaseValue(inPowerDecrease);
}

void cThermoReader::onThermoServiceStopped()
{
    qCritical().noquote() << "[cThermoReader] ThermoManager Service was stopped during runtime";
    release(m_thermo);
}
