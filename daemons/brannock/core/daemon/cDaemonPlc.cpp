// The process object's handling of the powerline modem: the platform scripts that query and
// switch it and read its PIB file information.

#include "core/daemon/cDaemon.h"

#include "core/daemon/PlcScripts.h"
#include "core/readers/cICanReader.h"
#include "core/store/cDatabase.h"

#include "libCommon/CForkedProcess.h"
#include "logwell/DLT_Logs.h"
#include "station/runtime.h"
#include "vaultclient/VaultClient.h"

#include <QDebug>
#include <QFileInfo>
#include <QMetaEnum>
#include <QTimer>

namespace {
const char* const kPlcScript = "/usr/bin/setV2GPLC.sh";
const char* const kSwitchPibScript = "/usr/bin/switchpib.sh";
const char* const kPibInfoScript = "/usr/bin/readPibFileInfo.sh";
constexpr int kPlcUpdateTimeoutMs = 20000;
} // namespace

void cDaemon::publishHlcPossible()
{
    // While an EEPROM value is awaited, HLC is not possible even with the modem on.
    m_database->setSeccHlcRequest(m_database->getIsV2GPLCEnabled() && !m_plcStateUndefined);
}

void cDaemon::announceHlcRequestKnown()
{
    // Queued behind the request's own write to the board.
    cICanReader* reader = m_database->icanReader();
    QMetaObject::invokeMethod(reader, [reader] { reader->onHlcRequestKnown(); }, Qt::QueuedConnection);
}

QProcess* cDaemon::startScript(const QString& fixedPath, const QStringList& arguments, bool pibInfo)
{
    auto* process = new libCommon::CForkedProcess();
    connect(process, &QProcess::readyReadStandardError, this, &cDaemon::printV2GProcessOutput);
    if (pibInfo)
        connect(process, &QProcess::readyReadStandardOutput, this, &cDaemon::printPibInfoProcessOutput);
    else
        connect(process, &QProcess::readyReadStandardOutput, this, &cDaemon::printV2GProcessOutput);
    connect(process, &QProcess::errorOccurred, this, &cDaemon::printV2GProcessError);
    // A script that cannot start never finishes: release it here.
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process, &QObject::deleteLater);
    const QString program = station::qpath(fixedPath);
    if (!QFileInfo(program).isExecutable()) {
        // Reported as a script that cannot start, without a child of this many-threaded process
        // made only to fail its exec.
        QTimer::singleShot(0, process, [this, process] {
            printV2GProcessError(QProcess::FailedToStart);
            process->deleteLater();
        });
        return process;
    }
    process->start(program, arguments, QIODevice::ReadWrite);
    return process;
}

void cDaemon::onHlcGlobalEnabled()
{
    qInfo() << "[cDaemon] UPID_EepHlcGlobalEnabled";
    uint persisted = 0;
    m_persistency->read(QStringLiteral("PLCState"), persisted, 0u);
    if (!plc::hlcEnableSwitches(persisted, m_plcStateUndefined))
        return;
    m_plcStateUndefined = false;
    const bool enable = m_database->getEepHlcGlobalEnabled();
    qInfo().noquote() << "[cDaemon] Setting the V2G PLC State to" << (enable ? "Enabled" : "Disabled");
    reqV2GPLCStateUpdate(enable);
}

void cDaemon::readV2GPLCState()
{
    QProcess* process = startScript(QLatin1String(kPlcScript), {}, false);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &cDaemon::readV2GPLCStateProcessResult);
    // However the query ends, even as a script that cannot start, the request is then known;
    // an undefined state is decided by the EEPROM's value once the modem has been switched.
    connect(process, &QObject::destroyed, this, [this] {
        if (!m_plcStateUndefined)
            announceHlcRequestKnown();
    });
}

void cDaemon::readV2GPLCStateProcessResult(int retCode, QProcess::ExitStatus retStatus)
{
    const char* sig = "void cDaemon::readV2GPLCStateProcessResult(int, QProcess::ExitStatus)";
    if (retStatus == QProcess::CrashExit) {
        qWarning().noquote() << sig << "process crashed";
        return;
    }
    uint persisted = 0;
    m_persistency->read(QStringLiteral("PLCState"), persisted, 0u);
    qInfo().noquote() << sig << "returnCode:" << retCode;
    const plc::StartupState state = plc::startupState(persisted, retCode);
    if (state.enabled)
        m_database->setIsV2GPLCEnabled(*state.enabled);
    if (state.outOfSync)
        qWarning() << "[cDaemon] Persistency value of the PLC State and the PLC PIB links are out of sync!";
    else if (state.undefined)
        qInfo() << "[cDaemon] Either a factory reset was performed or this is the first boot of the system. "
                   "Waiting for the EepHlcGlobalEnabled value...";
    if (state.undefined)
        m_plcStateUndefined = true;
    qInfo().noquote() << "[cDaemon] Persistency value of the PLC State is" << plc::persistedStateName(persisted)
                      << "and the readV2GPLCState is" << plc::queriedStateName(retCode);
    publishHlcPossible();
    readQCAPibFileInfo();
}

void cDaemon::reqV2GPLCStateUpdate(bool reqV2GPLCState)
{
    if (m_plcUpdateTimer->isActive()) {
        qWarning() << "[cDaemon] Unable to update V2G PLC State. The previous V2G PLC state update request is still "
                      "ongoing...";
        return;
    }
    m_requestedPlcState = reqV2GPLCState;
    m_plcUpdateTimer->start(kPlcUpdateTimeoutMs);
    QProcess* process =
        startScript(QLatin1String(kPlcScript), {reqV2GPLCState ? QStringLiteral("1") : QStringLiteral("0")}, false);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &cDaemon::setV2GPLCProcessResult);
}

void cDaemon::setV2GPLCProcessResult(int retCode, QProcess::ExitStatus retStatus)
{
    const char* sig = "void cDaemon::setV2GPLCProcessResult(int, QProcess::ExitStatus)";
    if (retStatus == QProcess::CrashExit) {
        if (svc().isWarningEnabled())
            qCWarning(svc).noquote() << sig << "Invokation of scripts to change V2G PLC state crashed";
        m_requestedPlcState = m_database->getIsV2GPLCEnabled();
    } else {
        qInfo().noquote() << sig << "returnCode:" << retCode;
        if (retCode == 0) {
            m_database->setIsV2GPLCEnabled(m_requestedPlcState);
            m_persistency->storeValue(QStringLiteral("PLCState"), m_requestedPlcState ? 1u : 2u, true, true,
                                      PersClient::SurviveFlagCleared);
        } else {
            if (svc().isWarningEnabled())
                qCWarning(svc).noquote() << sig << "V2G's PLC" << (m_requestedPlcState ? "enabling" : "disabling")
                                         << "request failed -> retValue:" << retCode;
            m_requestedPlcState = m_database->getIsV2GPLCEnabled();
        }
    }
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << sig << "V2G's PLC is currently" << (m_requestedPlcState ? "enabled." : "disabled.")
                              << "(HLC Charging" << (m_requestedPlcState ? "is possible)" : "is NOT possible)");
    m_database->setSeccHlcRequest(m_database->getIsV2GPLCEnabled());
    announceHlcRequestKnown();
    m_plcUpdateTimer->stop();
}

void cDaemon::reqQCAPibFileUpdate(QString interface, QString filename)
{
    // Any bus client may ask: only a file of the modem's own folder may be named.
    if (!plc::isBareFileName(filename)) {
        qWarning().noquote() << "[cDaemon] Refused PIB file name:" << filename;
        return;
    }
    QProcess* process = startScript(QLatin1String(kSwitchPibScript), {interface, filename}, false);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &cDaemon::setQCAPibFileProcessResult);
}

void cDaemon::setQCAPibFileProcessResult(int retCode, QProcess::ExitStatus retStatus)
{
    const char* sig = "void cDaemon::setQCAPibFileProcessResult(int, QProcess::ExitStatus)";
    if (retStatus == QProcess::CrashExit) {
        qWarning().noquote() << sig << "Set QCA Pib file process crashed";
        return;
    }
    qInfo().noquote() << sig << "Set QCA Pib file return code:" << retCode;
    readQCAPibFileInfo();
}

void cDaemon::readQCAPibFileInfo()
{
    startScript(QLatin1String(kPibInfoScript), {}, true);
}

void cDaemon::printPibInfoProcessOutput()
{
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process)
        return;
    QStringList lines;
    process->setReadChannel(QProcess::StandardOutput);
    while (process->canReadLine())
        lines << QString::fromUtf8(process->readLine()).remove(QLatin1Char('\n'));
    if (const auto record = m_pibInfo.addLines(lines))
        m_database->setSECCPibFileInfo(*record);
}

void cDaemon::printV2GProcessOutput()
{
    const char* sig = "void cDaemon::printV2GProcessOutput()";
    auto* process = qobject_cast<QProcess*>(sender());
    if (!process)
        return;
    // Only the line end goes: the rest of a line is logged as the script printed it.
    const auto line = [process] { return QString::fromUtf8(process->readLine()).remove(QLatin1Char('\n')); };
    process->setReadChannel(QProcess::StandardOutput);
    while (process->canReadLine())
        qInfo().noquote() << sig << line();
    process->setReadChannel(QProcess::StandardError);
    while (process->canReadLine())
        qWarning().noquote() << sig << line();
}

void cDaemon::printV2GProcessError(QProcess::ProcessError error)
{
    qCritical().noquote() << "void cDaemon::printV2GProcessError(QProcess::ProcessError)" << "error: "
                          << QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
}

