#include "cDBEnergyMeterSync.h"

#include "ReaderTexts.h"
#include "iDatabase.h"

#include "clients/emm/CEnergyMeterBuslinkInterface.h"
#include "clients/frame/InterfaceCheck.h"

#include <QJsonArray>
#include <QJsonObject>

cDBEnergyMeterSync::cDBEnergyMeterSync(iDatabase* store, QObject* parent)
    : cDBSync(store, QStringLiteral("de.velmorakro.emm"))
{
    setParent(parent);
}

void cDBEnergyMeterSync::Init()
{
    qInfo().noquote() << "[cDBEnergyMeterSync] Starting EnergyMeter reader";
    if (m_watcher)
        return;
    watchService("[cDBEnergyMeterSync]", &cDBEnergyMeterSync::onEnergyMeterServiceStarted,
                 &cDBEnergyMeterSync::onEnergyMeterServiceStopped);
}

void cDBEnergyMeterSync::onEnergyMeterServiceStarted()
{
    qWarning().noquote() << "[cDBEnergyMeterSync] EnergyMeter service started";
    release(m_proxy);
    m_proxy = new CEnergyMeterBuslinkInterface(m_service, QStringLiteral("/"), m_bus, this);
    connect(m_proxy, &CEnergyMeterBuslinkInterface::energyImportedChanged, this,
            &cDBEnergyMeterSync::onEnergyImportedChanged);
    readEnergyImported();
}

void cDBEnergyMeterSync::onEnergyMeterServiceStopped()
{
    qWarning().noquote() << "[cDBEnergyMeterSync] EnergyMeter service stopped";
    release(m_proxy);
}

void cDBEnergyMeterSync::stopReading()
{
    release(m_proxy);
    cDBSync::stopReading();
}

void cDBEnergyMeterSync::readEnergyImported()
{
    if (utils::isDBusInterfaceInitialized(m_proxy))
        onEnergyImportedChanged(m_proxy->energyImported());
    else
        qCritical().noquote() << "[cDBEnergyMeterSync] EnergyMeter interface not valid";
}

void cDBEnergyMeterSync::onEnergyImportedChanged(const QString& energyImported)
{
    const std::optional<double> value = readertexts::importedEnergy(energyImported);
    if (!value)
        return;
    qInfo().noquote() << "[cDBEnergyMeterSync] energyMeterValue:" << *value;
    m_store->setEnergyMeterImported(*value);
}
