/*
 * Binds the shared core to a bus link twice: the plain client borrows the caller's link, the DI
 * client also keeps shared ownership of it.
 */
#include "vaultclient/VaultClient.h"
#include "vaultclient/VaultClientDI.h"

namespace PersClient {

VaultClient::VaultClient(iBusLink& link, QObject* parent)
    : QObject(parent)
    , VaultClientCore(&link, Flavour::Plain)
{
}

VaultClient::~VaultClient() = default;

uint VaultClient::getAppDBHash() const
{
    return hash();
}

// Bases are initialised before members, so link.get() is read before the pointer is moved from.
VaultClientDI::VaultClientDI(std::shared_ptr<iBusLink> link)
    : VaultClientCore(link.get(), Flavour::DI)
    , m_link(std::move(link))
{
}

VaultClientDI::~VaultClientDI() = default;

void VaultClientDI::commitDB()
{
    commit();
}

} // namespace PersClient
