#pragma once
// The real persistency daemon, VaultKeeper, on the per-binary private bus: the one way the
// tests start it.

#include <QString>

#include <memory>

namespace stationtest {

class DaemonRunner;

// Its bus name.
extern const QString vaultKeeperName;

// The built daemon, not started: for a test that adds to its environment or expects it to fail.
std::unique_ptr<DaemonRunner> vaultKeeper();

// Makes `runner` a fresh daemon, starts it and waits until it owns its bus name.
bool startVaultKeeper(std::unique_ptr<DaemonRunner>& runner);

} // namespace stationtest
