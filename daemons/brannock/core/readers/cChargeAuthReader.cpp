/*
 * Feeds the store with charging permission, free charging and car details from two proxies on one
 * service. start sets up the watch and, if the service is already there, runs the same start slot
 * that a later registration triggers. That slot builds the proxies, connects their signals and
 * reads the first values through the ordinary change handlers.
 */
#include "core/readers/cChargeAuthReader.h"

#include "core/readers/LogText.h"
#include "core/readers/PeerServices.h"
#include "core/readers/PeerTexts.h"
#include "core/store/iDatabase.h"

#include "clients/auth/CPermiraBusLink.h"
#include "clients/auth/CPnCAuthorizationBusLink.h"
#include "logwell/DLT_Logs.h"

#include <QDebug>
#include <QJsonDocument>

namespace peers = brannock::peers;

cChargeAuthReader::cChargeAuthReader(iDatabase& store, QObject* parent)
    : cServiceReader(store, parent)
{
}

cChargeAuthReader::~cChargeAuthReader()
{
    delete m_authorization;
    delete m_pnc;
}

bool cChargeAuthReader::start(QDBusConnection& connection)
{
    qInfo().noquote() << "[cChargeAuthReader] Starting Charge auth Processing";
    watch(connection, {peers::permiraService}, &cChargeAuthReader::onDBUSSig_serviceStarted,
          &cChargeAuthReader::onDBUSSig_serviceStopped, false);
    // The watch is already in place, so false means only that the service is not there yet; its
    // later registration still runs the start slot.
    if (!isRegistered(peers::permiraService)) {
        qWarning().noquote() << "[cChargeAuthReader] ChargeAuth dbus is not registered!!!";
        return false;
    }
    qWarning().noquote() << "[cChargeAuthReader] ChargeAuth Dbus is available - start reading immediately";
    onDBUSSig_serviceStarted();
    // Has to come after the start slot, which creates the proxies passed here.
    handOver(m_authorization, m_pnc);
    return true;
}

void cChargeAuthReader::onDBUSSig_serviceStarted()
{
    if (!bus()) {
        qCritical().noquote() << "[cChargeAuthReader] cUpdateControllerReader DBus not initialized";
        return;
    }
    make(m_authorization, peers::permiraService, peers::permiraPath);
    make(m_pnc, peers::permiraService, peers::pncAuthorizationPath);
    // The casts give both proxies one element type, which the braced list needs. An invalid proxy
    // is only logged, and setup goes on.
    for (const QDBusAbstractInterface* proxy : {static_cast<QDBusAbstractInterface*>(m_authorization),
                                                static_cast<QDBusAbstractInterface*>(m_pnc)}) {
        if (!proxy->isValid())
            qCritical().noquote() << "[cChargeAuthReader] Got service started from ChargeAuth but interface is not "
                                     "valid:"
                                  << proxy->service() << proxy->path();
    }
    // Connected before the first read, so a change in between is not lost; at worst the same value
    // is stored twice.
    connect(m_authorization, &CPermiraBusLink::isAuthorizedChanged, this, &cChargeAuthReader::onChargingAllowedChanged);
    connect(m_authorization, &CPermiraBusLink::isFreeChargingEnabledChanged, this,
            &cChargeAuthReader::onFreeChargingChanged);
    connect(m_pnc, &CPnCAuthorizationBusLink::sigConnectedCarDetailsChanged, this,
            &cChargeAuthReader::onConnectedCarDetailsChanged);
    // An invalid QVariant gives false in toBool, so a read that yields one leaves charging not
    // allowed.
    onChargingAllowedChanged(quorra::proxyRead(*m_authorization, "isAuthorized").toBool());
    onFreeChargingChanged(quorra::proxyRead(*m_authorization, "isFreeChargingEnabled").toBool());
}

void cChargeAuthReader::onDBUSSig_serviceStopped()
{
    // This slot writes nothing to the store itself; it only gives up the proxies.
    qWarning().noquote() << "[cChargeAuthReader] Service was stopped during runtime";
    release(m_authorization);
    release(m_pnc);
}

void cChargeAuthReader::onChargingAllowedChanged(bool allowed)
{
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << "[cChargeAuthReader] Charging allowed from ChargeAuth changed to" << boolText(allowed);
    // Permission is stored before the manual flag, which needs another read from the proxy. With
    // no proxy the flag becomes false, even when allowed is true.
    m_store.setChargingAllowed(allowed);
    // The manual flag comes only with the authorization.
    m_store.setAuthorizedManually(m_authorization && quorra::proxyRead(*m_authorization, "isAuthorizedManually").toBool());
}

void cChargeAuthReader::onFreeChargingChanged(bool allowed)
{
    qInfo().noquote() << "[cChargeAuthReader] Free Charging from ChargeAuth changed to" << boolText(allowed);
    m_store.setFreeCharging(allowed);
}

void cChargeAuthReader::onConnectedCarDetailsChanged(QString CarDetails)
{
    QJsonObject details = m_store.getConnectedCarDetails();
    // Works on a copy of the stored details; when the merge returns false the copy is dropped,
    // with no write and no log line.
    if (!brannock::peertexts::mergeCarDetails(CarDetails, details))
        return;
    // The text for the log has to be made first, because the next line moves details away.
    const QString stored = QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact));
    m_store.setConnectedCarDetails(std::move(details));
    qInfo().noquote() << "[cChargeAuthReader] Connected Car Details got updated from ChargeAuth to" << stored;
}
