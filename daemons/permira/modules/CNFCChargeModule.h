#pragma once
// NFC cards: a card on the white list authorizes charging and, presented again, ends it; an
// authorization given before a car is plugged in lapses after 60 s. Cards are enrolled by a
// timed read (120 s). Served at "/nfcAuthorizationInterface".

#include "CChargeAuthModule.h"
#include "CNFCWhiteListManager.h"

class QDBusAbstractAdaptor;

namespace libCommon {
class ITimer;
}

namespace chargeAuth {
namespace authModule {

class CNFCChargeModule : public CChargeAuthModule
{
    Q_OBJECT
public:
    // Timers given are owned (tests drive them); missing ones are real timers.
    explicit CNFCChargeModule(PersClient::iVaultClient& vault, QObject* parent = nullptr,
                              libCommon::ITimer* cardReadTimer = nullptr, libCommon::ITimer* carUnpluggedTimer = nullptr,
                              libCommon::ITimer* refusedCardTimer = nullptr);
    ~CNFCChargeModule() override;

    static constexpr int kCardReadMs = 120000;
    static constexpr int kCarUnpluggedMs = 60000;
    static constexpr int kRefusedCardLedMs = 6000;
    static constexpr int kMaxUuidBytes = 32;

    PermiraState AuthState() override { return m_authState; }
    int AuthCause() override { return m_cause; }
    QString AuthToken() override { return m_token; }
    void initialize(QDBusConnection* connection) override;
    bool isInitialized() override { return m_initialized; }

    CNFCWhiteListManager& whiteListManager() { return m_whiteList; }

Q_SIGNALS:
    void sigAuthStateChanged(chargeAuth::authModule::PermiraModules module, chargeAuth::authModule::PermiraState state);
    void sigNFCTagDetected(const QString& ID, const QString& Name, const QString& UUID);
    void sigNFCReadTimeout();
    void sigNFCWhiteListChanged();
    void sigTriggerRFIDLed(uint ledEvent);

public Q_SLOTS:
    void onNewNFCTagInfo(const QString& tag);
    void onIsCarUnplugged(bool isCarUnplugged);
    QString methAddNFCCard(const QString& name, const QString& UUID);
    bool methRemoveNFCCard(const QString& ID);
    bool methUpdateNFCCard(const QString& name, const QString& UUID, const QString& ID);
    QString methGetNFCCardInfo(const QString& ID);
    QString methGetNFCWhitelist();
    bool methInitiateNFCCardRead();

protected:
    // Taken once the core has told the plug state, as a card shown then.
    void takeHeldCard(const QString& tag, qint64 leftMs) override;

private Q_SLOTS:
    void onNFCTagReadTimeout();
    void onCarUnpluggedTimeout();
    void onRefusedCardPause();

private:
    bool carPluggedIn() const { return m_carUnplugged.has_value() && !*m_carUnplugged; }

    bool m_cardReadPending = false;
    libCommon::ITimer* m_cardReadTimer;
    libCommon::ITimer* m_carUnpluggedTimer;
    libCommon::ITimer* m_refusedCardTimer;
    CNFCWhiteListManager m_whiteList;
    QDBusConnection* m_connection = nullptr;
    QDBusAbstractAdaptor* m_adaptor = nullptr;
};

} // namespace authModule
} // namespace chargeAuth
