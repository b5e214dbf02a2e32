#pragma once
// Mirrors the charge-authorization daemon into the store: authorization, whether it was
// given by hand, free charging, and the car's user-visible details.

#include "core/readers/cServiceReader.h"

class CPermiraBusLink;
class CPnCAuthorizationBusLink;

class cChargeAuthReader : public cServiceReader
{
    Q_OBJECT
public:
    explicit cChargeAuthReader(iDatabase& store, QObject* parent = nullptr);
    ~cChargeAuthReader() override;

    // Whether the service was on the bus at the call; then its values are read at once.
    bool start(QDBusConnection& connection) override;

public slots:
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onChargingAllowedChanged(bool allowed);
    void onFreeChargingChanged(bool allowed);
    void onConnectedCarDetailsChanged(QString CarDetails);

private:
    CPermiraBusLink* m_authorization = nullptr;
    CPnCAuthorizationBusLink* m_pnc = nullptr;
};
