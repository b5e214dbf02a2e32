#include "readers/CDTCSync.h"

#include "readers/ReaderBus.h"

#include "clients/persistency/FaultwardenDbusInterface.h"

#include <QDebug>

namespace {

const QString kFaultwardenService = QStringLiteral("de.tolvik.Faultwarden");
const QString kFaultwardenPath = QStringLiteral("/");
// The metering device's trouble code, set from the signed-reading results.
constexpr int kMeteringDtc = 0x300400;

// The reply's text, empty when the call failed.
QString TextOf(QDBusPendingReply<QString> reply)
{
    reply.waitForFinished();
    return reply.isValid() ? reply.value() : QString();
}

} // namespace

CDTCSync::CDTCSync(IDatabase& database)
    : m_database(database)
    , m_connection(readers::ReaderConnection())
{
}

CDTCSync::~CDTCSync()
{
    delete m_proxy;
    delete m_watcher;
}

void CDTCSync::Init()
{
    if (m_proxy)
        return;
    if (readers::WatchAndLook(this, m_watcher, m_connection, kFaultwardenService, &CDTCSync::onServiceStarted,
                              &CDTCSync::onServiceStopped)) {
        qInfo("[DTCSync] Dbus is available - start reading immediately");
        onServiceStarted();
    }
}

void CDTCSync::onServiceStarted()
{
    if (m_proxy) // reported twice: read once
        return;
    qInfo("[DTCSync] Starting late");
    m_proxy = new FaultwardenDbusInterface(kFaultwardenService, kFaultwardenPath, m_connection);
    connect(m_proxy, &FaultwardenDbusInterface::SigUpdatedDTCs, this, &CDTCSync::onUpdatedDTCs, Qt::QueuedConnection);
    // Waited here, in this reader's thread only.
    m_database.SetDTCConfig(TextOf(m_proxy->GetConfig()));
    m_database.SetDTCs(TextOf(m_proxy->GetDTCs()));
}

void CDTCSync::onServiceStopped()
{
    qCritical("[DTCSync] DTC Service was stopped during runtime");
    readers::DropProxy(m_proxy);
}

void CDTCSync::onUpdatedDTCs(const QString& dtclist, bool)
{
    m_database.SetDTCs(dtclist);
}

void CDTCSync::OnDatabaseDataUpdated(DatabaseId id)
{
    if (id == IdEnergyMeterErrorActive)
        Report(m_database.GetEnergyMeterErrorActive(), true);
    else if (id == IdEnergyMeterErrorPassive)
        Report(m_database.GetEnergyMeterErrorPassive(), false);
}

void CDTCSync::Report(int value, bool active)
{
    if (value != 1) {
        qWarning("[CDTCSync] Error ID is not correct");
        return;
    }
    if (!m_proxy || !m_proxy->isValid()) {
        qWarning("Faultwarden client is not valid yet");
        return;
    }
    // Not waited for, not replayed: the trouble-code daemon keeps the state.
    if (active)
        m_proxy->SetDTCActive(kMeteringDtc, QString());
    else
        m_proxy->SetDTCPassive(kMeteringDtc);
}
