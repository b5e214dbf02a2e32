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

// Kept: its log lines go to the runner's output too (besides the private DLT), so a daemon
// that ends mid-suite is reported with them; Quiet for a benchmark, whose figures would count
// the writes.
enum class VaultKeeperLog { Kept, Quiet };

// Makes `runner` a fresh daemon, starts it and waits until it owns its bus name.
bool startVaultKeeper(std::unique_ptr<DaemonRunner>& runner, VaultKeeperLog log = VaultKeeperLog::Kept);

} // namespace stationtest
