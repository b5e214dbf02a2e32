#pragma once
// OCPP: hands cards, MAC addresses and Plug-and-Charge details to the running OCPP daemon
// ("de.velmora.OCPP" preferred over "de.velmora.OCPP2") and takes its verdict as its state.

#include "CChargeAuthModule.h"

#include "types/scc/VehicleRecords.h"

#include <QMutex>

#include <functional>

class COCPPDBusInterface;
class COCPP2BusLinkInterface;
class QDBusServiceWatcher;

namespace chargeAuth {
namespace authModule {

class COCPPChargeModule : public CChargeAuthModule
{
    Q_OBJECT
public:
    explicit COCPPChargeModule(QObject* parent = nullptr);
    ~COCPPChargeModule() override;

    PermiraState AuthState() override { return m_authState; }
    int AuthCause() override { return m_cause; }
    QString AuthToken() override { return m_token; }
    void initialize(QDBusConnection* connection) override;
    bool isInitialized() override { return m_initialized; }

    bool hasDeferredAuthorization() const { return bool(m_deferred); }

Q_SIGNALS:
    void sigAuthStateChanged(chargeAuth::authModule::PermiraModules module, chargeAuth::authModule::PermiraState state);
    void sigOCPPStarted();
    void sigOCPPStopped();

public Q_SLOTS:
    void onNewNFCTagInfo(const QString& tagInfo);
    void onNewCarMacAddress(const QString& mac);
    void onNewPnCDetails(const scc::data::CConnectedCarDetails& carDetails);
    void onIsCarUnplugged(bool isCarUnplugged);
    void onChargingAllowedFromOCPP(bool allowed);
    void onOCPPStarted();
    void onOCPPStopped();
    void onOCPPServiceInitialized(bool initialized);
    void onChargingStopped() override;

private:
    template <typename Proxy>
    void bind(Proxy* proxy);
    bool registered(const QString& service) const;
    // Calls the method on the OCPP 1.6 proxy, else the OCPP 2.0.1 one; false without either.
    bool forwardTag(const QString& tag);
    bool forwardPnc(const QString& certificate, const QString& idtoken);
    bool hasProxy() const { return m_ocpp16 || m_ocpp201; }

    bool m_ocppInitialized = false;
    bool m_pncForwarded = false;
    // A card was forwarded for the car now plugged in (or for the next one): a MAC address
    // that follows is only the automatic-charging attempt beside it.
    bool m_cardShown = false;
    std::function<void()> m_deferred;
    QDBusConnection* m_connection = nullptr;
    COCPPDBusInterface* m_ocpp16 = nullptr;
    COCPP2BusLinkInterface* m_ocpp201 = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QMutex m_mutex;
};

} // namespace authModule
} // namespace chargeAuth
