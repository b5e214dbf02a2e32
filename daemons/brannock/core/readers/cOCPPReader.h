#pragma once
// Mirrors the OCPP daemon in use (1.6 or 2.0.1) into the store: which one runs, its access
// mode, the private environment and the central system's current limit; forwards the
// vehicle's certificate requests to the 1.6 daemon and stores its answers.

#include "core/readers/cServiceReader.h"

#include "types/ocpp/ChargingCurrentLimit.h"

#include <cstdint>

class COCPPDBusInterface;
class COCPP2BusLinkInterface;

class cOCPPReader : public cServiceReader
{
    Q_OBJECT
public:
    explicit cOCPPReader(iDatabase& store, QObject* parent = nullptr);
    ~cOCPPReader() override;

    // True exactly when the 1.6 daemon was on the bus at the call.
    bool start(QDBusConnection& connection) override;

signals:
    void sigOCPPStarted();
    void sigOCPPStopped();

public slots:
    bool EVContractCertificateRequest(bool bIsUpdate, QString strSchemaVersion, QString strEXIRequestBase64,
                                      uint64_t extSessionId);
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onV2GCertificateWasRenewed();
    void onOCPPSig_MaxChargingCurrentLimitChanged(QString NewChargingCurrent);
    void onOCPPSig_AccessModeChanged(int val);
    void onOCPPSig_PrivateEnvEnabledChanged(bool val);
    ocpp::data::CChargingCurrentLimit GetMaxChargingCurrentLimit();
    void onOCPPSig_EVCertificateResponse(QString exiContractCertificateRes);

private:
    void attachProxies();
    ocpp::data::CChargingCurrentLimit parseLimit(const QString& text) const;

    COCPPDBusInterface* m_ocpp16 = nullptr;
    COCPP2BusLinkInterface* m_ocpp201 = nullptr;
};
