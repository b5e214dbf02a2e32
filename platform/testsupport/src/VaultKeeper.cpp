#include "stationtest/VaultKeeper.h"

#include "stationtest/DaemonRunner.h"

namespace stationtest {

const QString vaultKeeperName = QStringLiteral("de.tolvik.PMNG");

std::unique_ptr<DaemonRunner> vaultKeeper()
{
    return std::make_unique<DaemonRunner>(builtProgram(QStringLiteral("daemons/vaultkeeper/VaultKeeper")));
}

bool startVaultKeeper(std::unique_ptr<DaemonRunner>& runner)
{
    runner = vaultKeeper();
    return runner->start() && runner->waitForBusName(vaultKeeperName);
}

} // namespace stationtest
