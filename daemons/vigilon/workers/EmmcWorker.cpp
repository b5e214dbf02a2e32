#include "workers/EmmcWorker.h"

#include "workers/WorkerSupport.h"

#include "station/runtime.h"
#include "vaultclient/iVaultClient.h"

#include <QDebug>
#include <QStorageInfo>

namespace {

const QString kId = QStringLiteral("EMMC");
const QString kSystemWarningKey = QStringLiteral("SystemSpaceWarningSetpoint_EMMC");
const QString kSystemErrorKey = QStringLiteral("SystemSpaceErrorSetpoint_EMMC");
const QString kPersistencyWarningKey = QStringLiteral("PersistencySpaceWarningSetpoint_EMMC");
const QString kPersistencyErrorKey = QStringLiteral("PersistencySpaceErrorSetpoint_EMMC");

double freeShareOf(const QString& path)
{
    const QStorageInfo info(path);
    const qint64 available = info.bytesAvailable();
    const qint64 total = info.bytesTotal();
    const double share = vigilon::freeShare(available, total);
    if (share < 0)
        qCritical().noquote() << QStringLiteral("Error while calculating free space of '%1', bytes available: %2, "
                                                "bytes total: %3")
                                     .arg(path)
                                     .arg(available)
                                     .arg(total);
    return share;
}

// Under a root prefix the station's root file system is the one holding the prefixed "/".
bool mountError(const QString& path, bool expectReadOnly, bool expectRoot)
{
    const QStorageInfo info(path);
    if (!info.isReady() || !info.isValid() || info.isReadOnly() != expectReadOnly)
        return true;
    const QStorageInfo root(station::qpath(QStringLiteral("/")));
    return (info == root) != expectRoot;
}

} // namespace

EmmcWorker::EmmcWorker(PersClient::iVaultClient* store)
    : Worker(kId, store)
{
    onReloadParameters();
}

void EmmcWorker::onReloadParameters()
{
    struct Record
    {
        const QString& key;
        const char* fallback;
        double& field;
    } records[] = {
        {kSystemWarningKey, "45.0", m_systemWarning},
        {kPersistencyWarningKey, "45.0", m_persistencyWarning},
        {kSystemErrorKey, "40.0", m_systemError},
        {kPersistencyErrorKey, "40.0", m_persistencyError},
    };
    for (Record& record : records) {
        QString text;
        store()->read(record.key, text, QString::fromLatin1(record.fallback));
        record.field = text.toDouble(); // a text that is no number reads as 0
    }
}

void EmmcWorker::setSystemWarningSetpoint(double value)
{
    m_systemWarning = value;
    vigilon::storeSetpoint(*store(), kSystemWarningKey, value);
}

void EmmcWorker::setSystemErrorSetpoint(double value)
{
    m_systemError = value;
    vigilon::storeSetpoint(*store(), kSystemErrorKey, value);
}

void EmmcWorker::setPersistencyWarningSetpoint(double value)
{
    m_persistencyWarning = value;
    vigilon::storeSetpoint(*store(), kPersistencyWarningKey, value);
}

void EmmcWorker::setPersistencyErrorSetpoint(double value)
{
    m_persistencyError = value;
    vigilon::storeSetpoint(*store(), kPersistencyErrorKey, value);
}

void EmmcWorker::runTest()
{
    const QString system = station::qpath(QStringLiteral("/"));
    const QString persistency = station::qpath(QStringLiteral("/media/persistence"));
    m_systemFree = freeShareOf(system);
    m_persistencyFree = freeShareOf(persistency);
    m_systemMountError = mountError(system, true, true);
    m_persistencyMountError = mountError(persistency, false, false);
    vigilon::judgeSpace(m_systemFree, m_systemWarning, m_systemError, vigilon::kSystemSpaceTexts, m_system);
    vigilon::judgeSpace(m_persistencyFree, m_persistencyWarning, m_persistencyError, vigilon::kPersistencySpaceTexts,
                        m_persistency);
    if (m_systemMountError)
        qWarning() << "Mount status error of system partition.";
    if (m_persistencyMountError)
        qWarning() << "Mount status error of persistency partition.";
    Q_EMIT reportTestResult(kId, m_system.warning, m_system.error, m_persistency.warning, m_persistency.error,
                            m_systemMountError, m_persistencyMountError);
    setResult(m_system.warning || m_persistency.warning,
              m_system.error || m_persistency.error || m_systemMountError || m_persistencyMountError);
}
