#pragma once
// Carries every change a REST client asks for to the service that owns the setting: one
// D-Bus write per slot, on a proxy made for that write, and takes the owner's reply (at most
// kWriteTimeoutMs) as it comes, so that a client is told "done" only for what the owner took.
// The writes go out in the order they were asked; none waits for another's reply, so a peer
// that is slow to answer holds up only the requests that wrote to it. Lives in a thread of its
// own.

#include <vantor/models/Access.h>
#include <vantor/models/Backend.h>

#include <QDBusConnection>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class QDBusAbstractInterface;
class QDBusError;
class QDBusMessage;
class QDBusPendingCall;
class cOpenAPIHandler;

class cRestToDBusCallHandler : public QObject
{
    Q_OBJECT

public:
    static constexpr int kWriteTimeoutMs = 3000;

    // How the owners took the writes of one request; the first that was not taken counts.
    struct sOutcome
    {
        enum eKind { TAKEN, UNREACHABLE, REFUSED, UNANSWERED };
        eKind kind = TAKEN;
        QString service;

        // What a reply's error says of the write: none is TAKEN.
        static sOutcome of(const QString& service, const QDBusError& error);

        bool taken() const { return kind == TAKEN; }
        // 503, 502 or 504 with {"error": ..., "service": ...}.
        int status() const;
        QJsonObject json() const;
    };

    explicit cRestToDBusCallHandler(QObject* parent = nullptr);
    ~cRestToDBusCallHandler() override;

    // The operation handler's write signals to their slots, automatic type: once the writer
    // lives in its own thread every delivery is queued with copied arguments.
    static void connectWrites(const cOpenAPIHandler* handler, cRestToDBusCallHandler* writer);

    // Pure conversions, kept apart so their rules are visible.
    static bool isHostAddress(const QString& text);
    static bool isNetmask(const QString& text);
    static QString hotspotText(QJsonObject hotspot);
    static QString wlanConfigForLog(const QString& config);

    // Hands done the outcome of the writes carried since the last call once each has its reply
    // or its time-out has passed, in the writer's thread; later writes count apart. Called in
    // the writer's thread, queued behind a request's writes; done may be empty.
    void takeOutcome(std::function<void(const sOutcome&)> done);

public Q_SLOTS:
    // System controller
    void onSetTemperatureUnit(QString unit);
    void onSetCurrentLanguage(QString languageCode);
    void onSetCountrySelected(QString country);
    void onSetDistanceUnit(QString unit);
    void onSetSocTimeUnit(QString unit);
    void onSetDateFormat(QString format);
    void onUpdateSystemDateTime(QDateTime dateTime, QString timeOffset);
    void onSetFileUploaded(QString FileTempPath, QString FileName);
    void onSetAutoUpdate(bool autoUpdate);
    void onSetSystemUpdateAutoDownload(bool autoDownload);
    void onSetStartUpdate();
    void onTriggerActivity();
    void onSetIsOnboarding(bool isOnboarding);
    void onSetPowerSavingStatus(bool powerSaving);
    void onSystemFactoryReset();
    void onChargingPhaseTypeSelectedChanged(QString phaseType);
    void onChargingMaxCurrentSelect(uint maxCurrent);
    void onSetIsDisclaimerConfirmed(bool confirmed);
    void onRelaisSwitchEnabled(bool enabled);
    void onRelayPhaseSwitchModeChanged(int mode);
    void onRestApiDeactivation();
    void onSetInitOcppConnection(OpenAPI::OAIOcppConnectionWrite connection);
    void ondeleteConnectionOcpp();
    void onSetOcppEnableChanged(bool enabled);
    void onSetCemEnabled(bool enabled);
    void onSetMaxAsymmetryLimit(int limit);
    void onSetFieldBridgeEnabled(bool enabled);
    void onSetLedAutomaticLuminosityEnabledChanged(bool enabled);
    void onSetLedLuminosityBrightnessValue(uint value);

    // Charging services
    void onSetChargingLimitCurrent(int current);
    void onSetChargingUserLimitCurrent(int current);
    void onSetChargingLimitPower(double power);
    void onSetChargingUserLimitPower(double power);
    void onSetConnectionPlcEnabled(bool enabled);
    void onV2GGridConfigurationChanged(QString config);
    void onSetV2gEnabled(bool enabled);
    void onV2gGridRegulationsSettingsChanged(QString settings);
    void onPvOptimizationModeChanged(QString mode);
    void onSetReadEnableRFID();
    void onDeleteRfidCardsCard(QString rfidCardId);
    void onSetUpdateRfidCard(QString rfid_card_id, OpenAPI::OAIRfidCardWrite card);
    void onDirectAuthorizationStateChanged(QString state);
    void onSetFreeChargingEnabled(bool enabled);
    void onGroundMonitoringEnableDisable(bool enabled);
    void onSocketOutletConfigurationChange(QString configuration);
    void onSetOcppStartRemoteChargingEnabled(bool enabled);
    void onSetVehicleConnectionTimeout(int timeout);
    void onDeleteConnectionEebusDevice(QString device);
    void onDeleteSystemErrors();

    // Connection manager
    void onSetWifiClientEnableDisable(bool enabled);
    void onWlanConfigChanged(QString config);
    void onSetWlanDisconnect();
    void onSetWifiConnectToAp(QString ssid, QString pw);
    void onRequestWlanScan();
    void onSetHotspotEnableDisable(bool enabled);
    void onConnectionHotspotInfoChanged(QJsonObject hotspot);
    void onReadHotspotInfo();
    void onSetLteEnableDisable(bool enabled);
    void onLteConnectionLteNetworkTypeChanged(QString networkType);
    void onLTEManualConnection(QString apn, QString username, QString password);
    void onLteAutoConnectionChanged(bool enabled);
    void onSelectLteNetwork(QString operatorName, QString networkType);
    void onSetConnectionEthernetDHCP(bool active);
    void onSetConnectionEthernetHostName(QString hostname);
    void onSetConnectionEthernetGateway(QString gateway);
    void onSetConnectionEthernetIpV4Address(QString address);
    void onSetConnectionEthernetIpV6Address(QString address);
    void onSetConnectionEthernetIpV6Gateway(QString gateway);
    void onSetConnectionEthernetIpV6PrefixLength(QString prefixLength);
    void onSetConnectionEthernetNameServers(QString nameServers);
    void onSetConnectionEthernetNetmask(QString netmask);

private:
    struct sBatch;

    // A proxy for one write, or none when its service has no owner or the bus is down: then
    // the slot logs its warning.
    template <typename Proxy>
    std::unique_ptr<Proxy> reach(const QString& service, const char* path);
    // One write sent (a method call, or set's property write), its reply counted for the
    // request once it comes; onNo runs then for an error, no reply or, with a boolean reply
    // looked at, a no.
    void carry(const QDBusAbstractInterface& proxy, const QDBusPendingCall& call, bool looked = false,
               std::function<void()> onNo = {});
    void set(const QDBusAbstractInterface& proxy, const char* property, const QVariant& value);
    // An awaited call whose reply is a boolean: onNo for an error, no reply or a no.
    void confirm(const QDBusAbstractInterface& proxy, const QDBusPendingCall& call, std::function<void()> onNo)
    {
        carry(proxy, call, true, std::move(onNo));
    }
    void note(const sOutcome& outcome);

    QDBusConnection m_bus;
    std::shared_ptr<sBatch> m_batch;
};
