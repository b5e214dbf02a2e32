#include "cDBICanSync.h"

#include "ReaderTexts.h"
#include "iDatabase.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/frame/InterfaceCheck.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {
const char* const kTag = "[cDBICanSync]";

// The object of a record text; nothing for a text that is not one (a property read before
// anything was published, which is no fault to log).
bool icanObject(const QString& text, QJsonObject& object, bool logInvalid = true)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isNull() || !document.isObject()) {
        if (logInvalid)
            qWarning().noquote() << "[cDBICanSync] Received invalid JSON from iCAN";
        return false;
    }
    object = document.object();
    return true;
}
} // namespace

cDBICanSync::cDBICanSync(iDatabase* store, QObject* parent)
    : cDBSync(store, QStringLiteral("de.Velmora.RPMessage"))
    , m_retry(this)
{
    setParent(parent);
    m_retry.setSingleShot(true);
    m_retry.setInterval(1000);
    connect(&m_retry, &QTimer::timeout, this, &cDBICanSync::readICanData);
}

void cDBICanSync::Init()
{
    qInfo().noquote() << "[cDBICanSync] Starting ICAN Processing - this may block";
    if (m_proxy)
        return;
    watchService(kTag, &cDBICanSync::onICanServiceStarted, &cDBICanSync::onICanServiceStopped);
}

void cDBICanSync::onICanServiceStarted() { onICanAvailable(); }

void cDBICanSync::onICanAvailable()
{
    release(m_proxy);
    m_proxy = new iCanDbusInterface(m_service, QStringLiteral("/iCanController"), m_bus, this);
    if (!utils::isDBusInterfaceInitialized(m_proxy)) {
        qCritical().noquote() << "[cDBICanSync] Got service started from iCAN but interface is not valid";
        return;
    }
    connect(m_proxy, &iCanDbusInterface::sigjIcanMeterValue, this, &cDBICanSync::onICanSig_iCanMeterChanged);
    connect(m_proxy, &iCanDbusInterface::sigjIcanCurrentChanged, this, &cDBICanSync::onICanSig_IcanEnergyChanged);
    connect(m_proxy, &iCanDbusInterface::sigjIcanCurrentLimitChanged, this, &cDBICanSync::onICanSig_CurrentLimitChanged);
    readICanData();
}

void cDBICanSync::onICanServiceStopped()
{
    qCritical().noquote() << "[cDBICanSync] ICan Service was stopped during runtime";
    release(m_proxy);
}

void cDBICanSync::stopReading()
{
    m_retry.stop();
    release(m_proxy);
    cDBSync::stopReading();
}

void cDBICanSync::onICanSig_IcanEnergyChanged(const QString& energy)
{
    QJsonObject object;
    if (icanObject(energy, object))
        m_store->setIcanEnergy(object);
}

void cDBICanSync::onICanSig_CurrentLimitChanged(const QString& currentLimit)
{
    QJsonObject object;
    if (icanObject(currentLimit, object))
        m_store->setIcanCurrentLimit(object);
}

void cDBICanSync::onICanSig_iCanMeterChanged(const QString& json_meter)
{
    m_store->setIcanMeterEnergy(readertexts::meterEnergyKWh(json_meter));
}

void cDBICanSync::readICanData()
{
    if (!utils::isDBusInterfaceInitialized(m_proxy)) {
        qCritical().noquote() << "[cDBICanSync] iCAN interface not yet valid!";
        return;
    }
    if (!m_proxy->propIcanIsInitialized()) {
        qWarning().noquote() << "[cDBICanSync] iCAN is not yet initialized - try again";
        m_retry.start();
        return;
    }
    // The co-processor announces its limits and measurements only when they change, the limits
    // mostly before this reader connects: without the current records every curve point would
    // carry a limit of 0.
    QJsonObject object;
    if (icanObject(m_proxy->propjIcanCurrentLimit(), object, false))
        m_store->setIcanCurrentLimit(object);
    if (icanObject(m_proxy->propjIcanEnergy(), object, false))
        m_store->setIcanEnergy(object);
    const std::optional<bool> external = readertexts::externalMetering(m_proxy->propjIcanKomIdentHW());
    if (external) {
        if (*external)
            qInfo().noquote() << "[cDBICanSync] Use external metering";
        m_store->setUseExternalMetering(*external);
    }
    m_store->setMeteringKnown(true);
}
