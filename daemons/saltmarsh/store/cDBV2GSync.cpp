#include "cDBV2GSync.h"

#include "iDatabase.h"

#include "clients/frame/InterfaceCheck.h"
#include "clients/secc/SccDbusInterface.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {
constexpr int kV2GPollMs = 5000;

// The object of a record text; nothing, with the log, for anything else.
bool v2gObject(const QString& text, QJsonObject& object)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isNull() || !document.isObject()) {
        qCritical().noquote() << "[cDBV2GSync] returned JSON is not an object or NULL";
        return false;
    }
    object = document.object();
    return true;
}
} // namespace

cDBV2GSync::cDBV2GSync(iDatabase* store, QObject* parent)
    : cDBSync(store, QStringLiteral("de.tolvik.SCC"))
    , m_pollTimer(this)
{
    setParent(parent);
    m_pollTimer.setObjectName(QStringLiteral("v2gPollTimer"));
    connect(&m_pollTimer, &QTimer::timeout, this, &cDBV2GSync::onPollV2GData);
}

void cDBV2GSync::Init()
{
    if (m_proxy)
        return;
    watchService("[cDBV2GSync]", &cDBV2GSync::onV2GServiceStarted, &cDBV2GSync::onV2GServiceStopped);
}

void cDBV2GSync::onV2GServiceStarted()
{
    release(m_proxy);
    m_proxy = new SccDbusInterface(m_service, QStringLiteral("/"), m_bus, this);
    connect(m_proxy, &SccDbusInterface::propertyChanged, this, &cDBV2GSync::onV2GSig_propertyChanged);
    connect(m_proxy, &SccDbusInterface::chargingStateChanged, this, &cDBV2GSync::onV2GSig_chargingStateChanged);
    connect(m_proxy, &SccDbusInterface::sigSECC_ACEnergySingleDemand, this, &cDBV2GSync::onV2GSig_ACEnergySingleDemand);
    connect(m_proxy, &SccDbusInterface::sigPowerStatusEVChanged, this, &cDBV2GSync::onV2GSig_PowerStatusEVChanged);
    connect(m_proxy, &SccDbusInterface::sigVasAvailable, this, &cDBV2GSync::onV2GSig_VasAvailabilityChanged);
    connect(m_proxy, &SccDbusInterface::json_ConnectedCarDetailsChanged, this,
            &cDBV2GSync::onV2GSig_ConnectedCarDetailsChanged);
    connect(m_proxy, &SccDbusInterface::sigSeccAuthorizationType, this, &cDBV2GSync::onV2GSig_AuthorizationTypeChanged);
    connect(m_proxy, &SccDbusInterface::sigSessionEnergyChanged, this, &cDBV2GSync::onV2GSig_SessionEnergyChanged);
    connect(m_proxy, &SccDbusInterface::sigCummaltiveChargingTimeChanged, this,
            &cDBV2GSync::onV2GSig_CummaltiveChargingTimeChanged);
    readAllV2GData();
    m_pollTimer.start(kV2GPollMs);
}

void cDBV2GSync::onV2GServiceStopped()
{
    qCritical().noquote() << "[cDBV2GSync] V2G Service was stopped during runtime";
    release(m_proxy);
    m_pollTimer.stop();
    // A restarted SECC counts a session of its own from nothing: what its last session had
    // stands as it was when it left, announced before anything of the next run is read.
    const int charged = m_state == 5 && m_chargedRead.isValid() ? m_charged + int(m_chargedRead.elapsed() / 1000) : m_charged;
    m_store->setSeccLeft(QJsonObject{{QStringLiteral("energy"), m_store->getSessionEnergy()},
                                     {QStringLiteral("charged"), charged},
                                     {QStringLiteral("state"), m_state}});
    m_state = -1;
    m_chargedRead.invalidate();
    m_store->setSeccRun(m_store->getSeccRun() + 1);
}

void cDBV2GSync::stopReading()
{
    m_pollTimer.stop();
    release(m_proxy);
    cDBSync::stopReading();
}

bool cDBV2GSync::usable()
{
    if (utils::isDBusInterfaceInitialized(m_proxy))
        return true;
    qCritical().noquote() << "[cDBV2GSync] V2G interface not yet valid!";
    return false;
}

void cDBV2GSync::onPollV2GData()
{
    if (usable())
        readCurrentCost();
}

void cDBV2GSync::onV2GSig_propertyChanged(const QString& name)
{
    qInfo().noquote() << "[cDBV2GSync] V2G property changed " << name;
    if (name == QLatin1String("ActiveSession"))
        readActiveSession();
    else if (name == QLatin1String("json_powerLimitReason"))
        readPowerLimitReason();
    else if (name == QLatin1String("json_ACPowerPlan"))
        readAcPowerPlan();
    else if (name == QLatin1String("propTariffDataSource"))
        readTariffDataSource();
}

void cDBV2GSync::onV2GSig_chargingStateChanged(int state)
{
    // The session's time and cost are in the store before anyone learns of the new state.
    if (state == 0 || state == 2 || state == 5) {
        readChargeSessionTimeCharged();
        readCurrentCost();
    }
    m_state = state;
    m_store->setChargeState(state);
    m_store->setSeccKnown(true);
}

void cDBV2GSync::onV2GSig_ACEnergySingleDemand(const QString& json_ACEnergySingleDemand)
{
    QJsonObject object;
    if (v2gObject(json_ACEnergySingleDemand, object))
        m_store->setAcEnergySingleDemand(object);
}

void cDBV2GSync::onV2GSig_PowerStatusEVChanged()
{
    if (!usable())
        return;
    const QString text = m_proxy->propPowerStatusEVUpdated();
    const ParsedJson parsed(text);
    if (parsed.failed()) {
        qWarning().noquote() << "failed to parse PowerStatusEV from SECC" << text;
        return;
    }
    if (parsed.document.isObject())
        m_store->setPowerStatusEV(parsed.document.object());
}

void cDBV2GSync::onV2GSig_VasAvailabilityChanged(bool changeStatus) { m_store->setVasAvailable(changeStatus); }

void cDBV2GSync::onV2GSig_ConnectedCarDetailsChanged(const QString& carDetails)
{
    const QJsonDocument document = QJsonDocument::fromJson(carDetails.toUtf8());
    if (document.isObject())
        m_store->setConnectedCarDetails(document.object());
}

void cDBV2GSync::onV2GSig_AuthorizationTypeChanged(int authorizationType)
{
    m_store->setAuthorizationType(authorizationType);
}

void cDBV2GSync::onV2GSig_SessionEnergyChanged(double v2gSessionEnergy) { m_store->setSessionEnergy(v2gSessionEnergy); }

void cDBV2GSync::onV2GSig_CummaltiveChargingTimeChanged(int cumChargeDuration)
{
    m_store->setCumulativeChargeDuration(cumChargeDuration);
}

void cDBV2GSync::readAllV2GData()
{
    if (!usable())
        return;
    readActiveSession();
    readChargeState();
    readConnectedCarDetails();
    readChargeSessionTimeCharged();
    readCurrentCost();
    readSessionEnergy();
    readPowerLimitReason();
    readAcPowerPlan();
    readCumulativeChargeDuration();
    // Announced after every value of the read: whoever waits for it finds them all stored.
    if (usable())
        m_store->setSeccKnown(true);
}

void cDBV2GSync::readActiveSession()
{
    if (usable())
        m_store->setActiveSession(m_proxy->ActiveSession());
}

void cDBV2GSync::readChargeState()
{
    qInfo().noquote() << "[cDBV2GSync] chargeState from V2G";
    if (!usable())
        return;
    m_state = m_proxy->ChargeState();
    m_store->setChargeState(m_state);
}

void cDBV2GSync::readConnectedCarDetails()
{
    if (!usable())
        return;
    const QString text = m_proxy->json_ConnectedCarDetails();
    if (QJsonDocument::fromJson(text.toUtf8()).isObject())
        onV2GSig_ConnectedCarDetailsChanged(text);
    else
        qCritical().noquote() << "[cDBV2GSync] returned JSON is not an object or NULL";
}

void cDBV2GSync::readChargeSessionTimeCharged()
{
    if (!usable())
        return;
    m_charged = m_proxy->propChargeSessionTimeCharged();
    m_chargedRead.start();
    m_store->setChargeSessionTimeCharged(m_charged);
}

void cDBV2GSync::readCurrentCost()
{
    if (!usable())
        return;
    QJsonObject object;
    if (v2gObject(m_proxy->propCurrentCost(), object))
        m_store->setCurrentCost(object);
}

void cDBV2GSync::readSessionEnergy()
{
    if (usable())
        m_store->setSessionEnergy(m_proxy->propSessionEnergy());
}

void cDBV2GSync::readPowerLimitReason()
{
    if (!usable())
        return;
    QJsonObject object;
    if (v2gObject(m_proxy->json_powerLimitReason(), object))
        m_store->setPowerLimitReason(object);
}

void cDBV2GSync::readAcPowerPlan()
{
    qInfo().noquote() << "[cDBV2GSync] New Power Plan from V2G";
    if (!usable())
        return;
    const QString text = m_proxy->json_ACPowerPlan();
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isArray())
        m_store->setAcPowerPlan(document.array());
    else
        qCritical().noquote() << "[cDBV2GSync] Not a valid Array: " << text;
}

void cDBV2GSync::readTariffDataSource()
{
    qInfo().noquote() << "[cDBV2GSync] TariffDataSource from V2G";
    if (usable())
        m_store->setTariffDataSource(m_proxy->propTariffDataSource());
}

void cDBV2GSync::readCumulativeChargeDuration()
{
    if (!usable())
        return;
    const uint duration = m_proxy->propCummulativeChargeDuration();
    qInfo().noquote() << "[cDBV2GSync] Cumulative charge duration from V2G:" << duration;
    m_store->setCumulativeChargeDuration(int(duration));
}
