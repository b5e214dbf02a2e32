#pragma once
// The persistency client over a link the caller keeps alive. factoryReset(true) resets every
// application's data, factoryReset(false) only this client's database.

#include "vaultclient/VaultClientCore.h"

#include <QObject>

namespace PersClient {

class VaultClient : public QObject, public VaultClientCore
{
    Q_OBJECT
public:
    explicit VaultClient(iBusLink& link, QObject* parent = nullptr);
    ~VaultClient() override;

    virtual uint getAppDBHash() const;
};

} // namespace PersClient
