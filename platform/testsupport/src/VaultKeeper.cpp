/*
 * Starts the VaultKeeper daemon and reports success only once its bus name is taken.
 */
#include "stationtest/VaultKeeper.h"

#include "stationtest/DaemonRunner.h"

namespace stationtest {

const QString vaultKeeperName = QStringLiteral("de.tolvik.PMNG");

std::unique_ptr<DaemonRunner> vaultKeeper()
{
    return std::make_unique<DaemonRunner>(builtProgram(QStringLiteral("daemons/vaultkeeper/VaultKeeper")));
}

bool startVaultKeeper(std::unique_ptr<DaemonRunner>& runner, VaultKeeperLog log)
{
    // Replaces the runner the caller held, before the new daemon starts.
    runner = vaultKeeper();
    // Set before start(), as a process gets its environment when it is started.
    if (log == VaultKeeperLog::Kept)
        runner->addEnvironment(QStringLiteral("DLT_LOCAL_PRINT_MODE=FORCE_ON"));
    return runner->start() && runner->waitForBusName(vaultKeeperName);
}

} // namespace stationtest
