// The application's part in a factory reset: the power board's start and end of a reset,
// and the import of the factory data file into the EEPROM once the persistency service has
// wiped its store. Sleep is acknowledged once the import's writes have left the table.

#include "ican/ciCanApplication.h"

#include "core/cFactoryDataImport.h"
#include "frames/M4Payloads.h"
#include "frames/MessageTypes.h"
#include "uds/cICanDiagnostic.h"

#include "logwell/DLT_Logs.h"
#include "station/runtime.h"

#include <QDebug>
#include <QFile>
#include <QTimer>

namespace {

const char* const kFactoryFile = "/media/persistence/PLAEEPROMDATA";
// Longer lines cannot be identifier lines: skipped, so a corrupt file cannot exhaust memory.
constexpr int kMaxLine = 4096;
constexpr uint kLedEventResetFinished = 20;

bool knownToThePowerController(uint method)
{
    // Web, UDS and installer resets; the power controller runs them to their end itself.
    return method == 1 || method == 2 || method == 4;
}

} // namespace

uint ciCanApplication::factoryResetMethod()
{
    // Without the power controller: 0, so a start counts as a rotary-switch reset.
    return m_diagnostic ? m_diagnostic->tarrowGetFactoryResetmethod() : 0;
}

void ciCanApplication::onPowerBoardFactoryReset(uint value)
{
    if (value == 1) {
        if (knownToThePowerController(factoryResetMethod()))
            return;
        qInfo() << "[handleNotifications] Performing Factory Reset using Rotary Switch";
        m_pendingFactoryReset = 3;
        return;
    }
    if (value != 2)
        return;
    const uint method = factoryResetMethod();
    Q_EMIT sigIcanFactoryResetFinshed(true);
    qInfo().noquote() << "[handleNotifications] Factory Reset using " + QString::number(method);
    if (knownToThePowerController(method)) {
        qInfo() << "[handleNotifications] Factory Reset using UDS or Web Finished";
        if (m_diagnostic) {
            m_diagnostic->pwrSetFactoryResetSignalMethod(0);
            m_diagnostic->pwrRequestReboot();
        }
        return;
    }
    qInfo() << "[handleNotifications]  Factory Reset is Finshed PulseAll";
    qInfo().noquote() << "[handleNotifications] Factory Reset using " + QString::number(method);
    if (m_diagnostic) {
        m_diagnostic->pwrSetFactoryResetSignalMethod(0);
        m_diagnostic->sendLedEvent(kLedEventResetFinished, QString());
    }
}

void ciCanApplication::clearReady2Sleep()
{
    QMutexLocker lock(&m_mutex);
    m_ready2Sleep = false;
}

bool ciCanApplication::onFactoryReset(int errorCode)
{
    qInfo().noquote() << "[FRes]: onFactoryReset: " + QString::number(errorCode);
    if (propIcanStateGroundMoni()) {
        if (m_brandingRunning) {
            setReady2Sleep();
            return false;
        }
        clearReady2Sleep();
        importFactoryData();
    } else {
        clearReady2Sleep();
        methICanActivateGroundMonitor(false);
        if (!m_brandingRunning) {
            clearReady2Sleep();
            importFactoryData();
        }
    }
    QTimer::singleShot(m_timings.sleepRetryMs, this, &ciCanApplication::setReady2Sleep);
    return true;
}

void ciCanApplication::importFactoryData()
{
    const QString path = station::qpath(QLatin1String(kFactoryFile));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    qCInfo(svc) << "Updating EEPROM Data....";
    m_importFile = path;
    m_importWrites.clear();
    m_importFailed = false;
    const auto track = [this](int seqNr) { m_importWrites.insert(seqNr); };
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(kMaxLine + 2);
        if (line.size() > kMaxLine && !line.endsWith('\n')) {
            // The rest of the overlong line goes unread into nothing.
            while (!file.atEnd() && !file.readLine(kMaxLine + 2).endsWith('\n')) {
            }
            qCWarning(svc).noquote() << QLatin1String("Skipping - wrong number of arguments in line ")
                                            + QString::fromUtf8(line.left(64)) + QLatin1String("...");
            continue;
        }
        const cImportStep step = cFactoryDataImport::parseLine(line);
        switch (step.kind) {
        case cImportStep::WrongArguments:
            qCWarning(svc).noquote() << QLatin1String("Skipping - wrong number of arguments in line ") + step.line;
            break;
        case cImportStep::UnknownIdentifier:
            qWarning() << "Unknown Identifier - skipping";
            break;
        case cImportStep::HostName:
            track(writeHostName(step.clean));
            break;
        case cImportStep::Flag:
            track(writeHlcFlag(step.item, step.clean.toUInt()));
            break;
        case cImportStep::Write: {
            if (!cMemWriteReq::fits(step.bytes)) {
                qWarning().noquote() << "[ciCanApplication] Skipping" << step.identifier << "-"
                                     << cMemWriteReq::tooLong(step.item, step.bytes.size());
                break;
            }
            qWarning().noquote() << cFactoryDataImport::logLine(step, cFactoryDataImport::SerialNumber::WithBytes);
            const CTTYMessage request = eepromRequest(MEM_WRITE_REQ, step.item, step.bytes);
            addPendingEepRequest(request);
            track(request.seqNr);
            break;
        }
        }
    }
    file.close();
    sendPendingEepRequests();
    importWriteDone(-1, true);
}

void ciCanApplication::importWriteDone(int seqNr, bool confirmed)
{
    if (m_importFile.isEmpty() || (seqNr >= 0 && !m_importWrites.remove(seqNr)))
        return;
    if (!confirmed)
        m_importFailed = true;
    if (!m_importWrites.isEmpty())
        return;
    // Deleted only once the co-processor holds every value; otherwise the next import retries.
    if (m_importFailed)
        qWarning().noquote() << "[ciCanApplication] Factory data import not confirmed, file kept";
    else if (QFile::remove(m_importFile))
        qWarning().noquote() << "[ciCanApplication] Factory data imported, file removed";
    m_importFile.clear();
}
