#pragma once
// OCPP: hands cards, MAC addresses and Plug-and-Charge details to the running OCPP daemon
// ("de.velmora.OCPP" preferred over "de.velmora.OCPP2") and takes its verdict as its state.
// What is given while no daemon is ready for it (away, restarting, not yet initialized) is kept
// and handed over once one is; what a daemon took and left without a verdict goes to the next.

#include "CChargeAuthModule.h"

#include "types/scc/VehicleRecords.h"

#include <QMutex>
#include <QTimer>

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
    // The user's time to authorize until an OCPP daemon has told its connection time-out.
    static constexpr int kDefaultAuthorizeSeconds = 60;

    explicit COCPPChargeModule(QObject* parent = nullptr);
    ~COCPPChargeModule() override;

    PermiraState AuthState() override { return m_authState; }
    int AuthCause() override { return m_cause; }
    QString AuthToken() override { return m_token; }
    void initialize(QDBusConnection* connection) override;
    bool isInitialized() override { return m_initialized; }

    // A MAC address or PnC details wait for the OCPP daemon.
    bool hasDeferredAuthorization() const { return bool(m_vehicle.forward) && !m_vehicle.forwarded; }
    // A card waits for the OCPP daemon.
    bool hasKeptCard() const { return bool(m_card.forward) && !m_card.forwarded; }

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

protected:
    int authorizeSeconds() const override { return m_authorizeSeconds; }
    void takeHeldCard(const QString& tag, qint64 leftMs) override;

private Q_SLOTS:
    void onOCPPServiceLeft(const QString& service);
    void onVehicleConnectionTimeoutChanged(uint seconds);

private:
    // An identifier given for this car, kept from the moment it is given until the OCPP daemon
    // answers it, the user's time to authorize runs out or the car leaves.
    struct Kept
    {
        const char* what = "";
        std::function<void()> forward; // hands it to the bound daemon, or decides not to
        bool forwarded = false;         // the daemon of `service` has it and has not answered yet
        QString service;
        QTimer timeout;
    };

    template <typename Proxy>
    void bind(Proxy* proxy, const QString& service);
    bool registered(const QString& service) const;
    // Calls the method on the OCPP 1.6 proxy, else the OCPP 2.0.1 one; false without either.
    bool forwardTag(const QString& tag);
    bool forwardPnc(const QString& certificate, const QString& idtoken);
    bool hasProxy() const { return m_ocpp16 || m_ocpp201; }
    bool ready() const { return hasProxy() && m_ocppInitialized; }

    // Keeps what was given, from now on for the user's time to authorize; true when the daemon
    // is ready to take it at once.
    bool keep(Kept& kept, const char* what, std::function<void()> forward, qint64 forMs);
    void forwarded(Kept& kept);
    // Forgets it; `why`, when given, is logged.
    void drop(Kept& kept, const QString& why = QString());
    void onKeptTimeout(Kept& kept);
    // Hands what waits to the daemon once it is bound and initialized: the card first.
    void forwardKept();
    // A card shown, kept for the time given.
    void showCard(const QString& tag, qint64 forMs);
    void forwardCard(const QString& tag);
    void forwardMac(const QString& mac);
    void forwardPncDetails(const scc::data::CConnectedCarDetails& carDetails);

    bool m_ocppInitialized = false;
    bool m_pncForwarded = false;
    // A card was shown for the car now plugged in (or for the next one): a MAC address that
    // follows is only the automatic-charging attempt beside it.
    bool m_cardShown = false;
    Kept m_card;
    Kept m_vehicle; // the MAC address or the PnC details, the later replacing the earlier
    // The user's time to authorize, as the OCPP daemon last told it.
    int m_authorizeSeconds = kDefaultAuthorizeSeconds;
    QString m_boundService;
    QDBusConnection* m_connection = nullptr;
    COCPPDBusInterface* m_ocpp16 = nullptr;
    COCPP2BusLinkInterface* m_ocpp201 = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QMutex m_mutex;
};

} // namespace authModule
} // namespace chargeAuth
