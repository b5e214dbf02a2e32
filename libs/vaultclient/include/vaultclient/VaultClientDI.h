#pragma once
// The persistency client sharing ownership of its link; commits after every store.
// factoryReset(true) resets only this client's database, factoryReset(false) every
// application's data (the opposite of VaultClient).

#include "vaultclient/VaultClientCore.h"

#include <memory>

namespace PersClient {

class VaultClientDI : public VaultClientCore
{
public:
    explicit VaultClientDI(std::shared_ptr<iBusLink> link);
    ~VaultClientDI() override;

    // Commits the writes made without commit flag; failures are only logged.
    void commitDB();

private:
    std::shared_ptr<iBusLink> m_link;
};

} // namespace PersClient
