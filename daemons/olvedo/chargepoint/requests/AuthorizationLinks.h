#pragma once
// What the connector's authorization needs of the daemon: its records on the data store, and
// the OCSP data of contract chains as the certificate helper reads them.

#include "auth/IAuthorizationRecords.h"
#include "certificates/IOcspRequestSource.h"

class IDatabase;

class CStoreAuthorizationRecords : public IAuthorizationRecords
{
public:
    explicit CStoreAuthorizationRecords(IDatabase& store) : m_store(store) {}
    void SetAuthType(int type) override;
    void SetAuthIdToken(const ocpp::type::IdTokenType& token) override;
    bool IsFeatureEnabled(int feature) override;

private:
    IDatabase& m_store;
};

// The certificate helper's chain reader, for a charge point given no helper of its own.
class CContractChainReader final : public IOcspRequestSource
{
public:
    QList<ocpp::type::OCSPRequestData> getOcspRequestData(const QByteArray& pemChain,
                                                          const QString& caStorePath) override;
};
