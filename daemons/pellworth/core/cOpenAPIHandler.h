#pragma once
// The daemon's operations. Each runs in the main thread when its request object calls it; an
// operation either reads the store and answers, or hands a checked body to the D-Bus writer by
// a signal and answers once the owner took it (answerAfterWrites), or calls a service directly
// and answers from its reply (core/DirectCall.h). None waits for a bus reply in the main
// thread: a peer that has stopped answering holds up only the requests that need it.
// Operations not overridden here keep the base's empty answer until they are written.

#include "core/ChargingOperationList.h"
#include "core/SystemOperationList.h"
#include "store/IDatabase.h"

#include <vantor/dispatch/OAIServerCodeGenApiHandler.h>
#include <vantor/dispatch/OAIServerCodeGenApiRequest.h>

#include <QDateTime>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

class cDatabase;
class cEventStreamProcessor;
class cRestToDBusCallHandler;

// The 36 routes the station does not offer: logged and answered 404.
// clang-format off
#define PELLWORTH_NOT_IMPLEMENTED(X) \
    X(deleteVehicleImageAssignment, (QString)) \
    X(getAllowListExport, (QString)) \
    X(getChargingOffPeakAvailable, ()) \
    X(getChargingOffPeakEnabled, ()) \
    X(getChargingOffPeakPlans, ()) \
    X(getChargingOffPeakRandomisedDelay, ()) \
    X(getConnectionHotspotConnectedDevices, ()) \
    X(getConnectionOcppAllowListEnabled, ()) \
    X(getConnectionRfidEnabled, ()) \
    X(getJwtLoginAttemptStatus, ()) \
    X(getJwtPukValidityStatus, ()) \
    X(getSystemCableDetection, ()) \
    X(getSystemDateTimeTimeFormat, ()) \
    X(getSystemErrorsExport, ()) \
    X(getSystemGeoLocation, ()) \
    X(getSystemTemplateConfigExport, ()) \
    X(getSystemTemplateConfigImport, ()) \
    X(getSystemTemplateConfigLastImport, ()) \
    X(getSystemUserConfigExport, ()) \
    X(getSystemUserConfigImport, ()) \
    X(getSystemUserConfigLastImport, ()) \
    X(postAllowListImport, (OpenAPI::OAIHttpFileElement)) \
    X(postLogin, (QString, QString)) \
    X(postSystemTemplateConfigExport, (OpenAPI::OAIEncryptionPassword)) \
    X(postSystemTemplateConfigImport, (QString, OpenAPI::OAIHttpFileElement)) \
    X(postSystemUpdateUpload, (OpenAPI::OAIHttpFileElement)) \
    X(postSystemUserConfigExport, (OpenAPI::OAIEncryptionPassword)) \
    X(postSystemUserConfigImport, (QString, OpenAPI::OAIHttpFileElement)) \
    X(postVehicleListVehiclesImages, (OpenAPI::OAIHttpFileElement)) \
    X(putChargingOffPeakEnabled, (OpenAPI::OAIEnabled)) \
    X(putChargingOffPeakPlans, (OpenAPI::OAIOffPeakTimeChargingPlans)) \
    X(putChargingOffPeakRandomisedDelay, (OpenAPI::OAIRandomisedDelay)) \
    X(putConnectionOcppAllowListEnabled, (OpenAPI::OAIEnabled)) \
    X(putConnectionRfidEnabled, (OpenAPI::OAIEnabled)) \
    X(putSystemDateTimeTimeFormat, (OpenAPI::OAITimeFormat)) \
    X(putSystemGeoLocation, (OpenAPI::OAIGeoLocation))
// clang-format on

#define PELLWORTH_NOT_IMPLEMENTED_DECLARATION(name, params) void name params override;

class cOpenAPIHandler : public OpenAPI::OAIServerCodeGenApiHandler
{
    Q_OBJECT

public:
    static constexpr int kRfidReadingTimeoutMs = 120000;

    explicit cOpenAPIHandler(cDatabase& store, int rfidReadingTimeoutMs = kRfidReadingTimeoutMs);
    ~cOpenAPIHandler() override;

    // The frame's error kinds: the text the client reads and the code handed to the library
    // (every error answer is 404 on the wire).
    enum eErrorKind { ERROR_NOT_FOUND = 0, ERROR_MALFORMED = 1, ERROR_INTERNAL = 2 };
    static QString errorText(int kind);
    static QNetworkReply::NetworkError errorCode(int kind);

    int rfidReadingTimeoutMs() const { return _rfidReadingTimeoutMs; }
    // The D-Bus writer, which takes the operations' write signals queued and in order; without
    // one, writes are answered at once.
    void setWriter(cRestToDBusCallHandler* writer) { m_writer = writer; }
    // The event stream's keep-alive interval and the unsent output a stream or an export may
    // hold for one client (core/StreamOperations.cpp).
    void setStreamLimits(int keepAliveIntervalMs, qint64 outputBound);
    // At the limit a new stream takes the place of one of the client that holds the most streams
    // (pellworth::events::clientOf), the opener's own on a tie: the one whose client has taken
    // nothing for longest, else the oldest. With one stream for each client only a stalled one
    // gives way, else the new stream is refused with 503. A stream whose client takes nothing
    // for stallMs is closed.
    void setEventStreamLimit(int streams, int stallMs = 20000)
    {
        m_maxEventStreams = streams;
        m_streamStallMs = stallMs;
    }
    // One store change: its record built once and written to every open stream.
    void onStoreChanged(IDatabase::eDatabasePropertyId id);
    int openEventStreams() const { return int(m_streams.size()); }

    void events() override;
    void getChargingStatisticExport(QString content_disposition) override;
    bool rfidReadingTimedOut() const { return _rfidReadingTimedOut; }

    PELLWORTH_NOT_IMPLEMENTED(PELLWORTH_NOT_IMPLEMENTED_DECLARATION)
    PELLWORTH_CHARGING_OPERATIONS(PELLWORTH_NOT_IMPLEMENTED_DECLARATION)
    PELLWORTH_CHARGING_MEMBERS
    PELLWORTH_SYSTEM_OPERATIONS(PELLWORTH_NOT_IMPLEMENTED_DECLARATION)
    PELLWORTH_SYSTEM_MEMBERS

public:

    // Connection operations (core/NetworkOperations.cpp, WlanOperations.cpp, LteOperations.cpp,
    // OcppOperations.cpp, EebusOperations.cpp).
    static bool CheckFormat_ipv4(QString text);
    static bool CheckFormat_ipv6(QString text);
    static bool CheckFormat_hostname(QString text);
    static bool CheckFormat_ocppId(QString text);
    void getConnectionEthernet() override;
    void getConnectionEthernetConnected() override;
    void getConnectionNetworkConnected() override;
    void putConnectionEthernet(OpenAPI::OAIEthernetWrite oai_ethernet_write) override;
    void getConnectionOcpp() override;
    void getConnectionOcppConnected() override;
    void getConnectionOcppEnabled() override;
    void putConnectionOcppEnabled(OpenAPI::OAIEnabled oai_enabled) override;
    void deleteConnectionOcpp() override;
    void postConnectionOcppConnect(OpenAPI::OAIOcppConnectionWrite oai_ocpp_connection_write) override;
    void getConnectionStandardVersions() override;
    void getConnectionModbusEnabled() override;
    void putConnectionModbusEnabled(OpenAPI::OAIEnabled oai_enabled) override;
    void getConnectionPlcEnabled() override;
    void putConnectionPlcEnabled(OpenAPI::OAIEnabled oai_enabled) override;
    void getConnectionWlanEnabled() override;
    void putConnectionWlanEnabled(OpenAPI::OAIEnabled oai_enabled) override;
    void getConnectionWlanApAvailable() override;
    void getConnectionWlanApConnected() override;
    void putConnectionWlanClientConnected(OpenAPI::OAIAccessPoint oai_access_point) override;
    void deleteConnectionWlanApConnected() override;
    void postConnectionWlanApConnect(OpenAPI::OAIAccessPointConnect oai_access_point_connect) override;
    void postConnectionWlanApConnectShort(OpenAPI::OAIAccessPointShortConnect oai_access_point_short_connect) override;
    void getConnectionHotspot() override;
    void putConnectionHotspot(OpenAPI::OAIHotspot oai_hotspot) override;
    void getConnectionHotspotEnabled() override;
    void putConnectionHotspotEnabled(OpenAPI::OAIEnabled oai_enabled) override;
    void getConnectionLteEnabled() override;
    void putConnectionLteEnabled(OpenAPI::OAIEnabled oai_enabled) override;
    void getConnectionLteStatus() override;
    void getLteConnected() override;
    void getConnectionLteConnect() override;
    void postConnectionLteConnect(OpenAPI::OAILteConnect oai_lte_connect) override;
    void getConnectionLteNetworkType() override;
    void putConnectionLteNetworkType(OpenAPI::OAILteNetworkType oai_lte_network_type) override;
    void getConnectionLteAutoNetworkConnectionsEnabled() override;
    void putConnectionLteAutoNetworkConnectionsEnabled(OpenAPI::OAIEnabled oai_enabled) override;
    void getConnectionLteNetworkConnectionsAvailable() override;
    void getConnectionLteNetworkConnectionsSelected() override;
    void putConnectionLteNetworkConnectionsSelected(OpenAPI::OAINetworkProvider oai_network_provider) override;
    void getConnectionLteAccessDataDetail() override;
    void postConnectionLtePin(OpenAPI::OAIPost_connection_lte_pin_request oai_post_connection_lte_pin_request) override;
    void getConnectionEebus() override;
    void getConnectionEebusAvailable() override;
    void getConnectionEebusPaired() override;
    void postConnectionEebusPaired(QString eebus_device_ski) override;
    void deleteConnectionEebusPaired(QString eebus_device_ski) override;

Q_SIGNALS:
    // To the D-Bus writer, one to one with its slots.
    void temperatureUnitChanged(QString unit);
    void chargingLimitsCurrentChanged(int currentLimit);
    void chargingLimitsPowerChanged(double powerLimit);
    void chargingUserLimitCurrentChanged(int userCurrentLimit);
    void chargingUserLimitPowerChanged(double userPowerLimit);
    void languageCodeChanged(QString languageCode);
    void countrySelectedChanged(QString countrySelected);
    void systemAutoUpdateChanged(bool autoUpdate);
    void connectionEthDHCPChanged(bool DHCPactive);
    void connectionEthHostNameChanged(QString hostname);
    void connectionEthGatewayChanged(QString gateway);
    void connectionEthIpV4AddressChanged(QString ipV4Address);
    void connectionEthIpV6AddressChanged(QString ipV6Address);
    void connectionEthIpV6GatewayChanged(QString ipV6Gateway);
    void connectionEthIpV6PrefixLengthChanged(QString ipV6PrefixLength);
    void connectionEthNameServersChanged(QString nameServers);
    void connectionEthNetmaskChanged(QString netmask);
    void connectionWlanConfigChanged(QString wlanConfigStr);
    void turnWifiClientOnOff(bool bOnOff);
    void turnHotspotOnOff(bool status);
    void turnWlanApDisconnect();
    void uploadFinished(QString FileTempPath, QString FileName);
    void connectionPlcChanged(bool plcState);
    void powerSavingChanged(bool powerSaving);
    void isOnboardingChanged(bool isOnboarding);
    void SystemFactoryResetSig(int8_t* res);
    void InitiateRegisterRFID();
    void triggerActivity();
    void systemUpdateAutoDownloadChanged(bool AutoDownloadState);
    void freeChargingEnabledChanged(bool freeChargingEnabled);
    void connectionHotspotInfoChanged(QJsonObject HotspotInfoJason);
    void ocppRemoteStartChargingChanged(bool remoteStartCharging);
    void deleteRfidCardsCardSig(QString rfidCardId);
    void UpdateRfidCardSig(QString rfid_card_id, OpenAPI::OAIRfidCardWrite oai_rfid_card_write);
    void InitConnectionSig(OpenAPI::OAIOcppConnectionWrite oai_ocpp_connection_write);
    void vehicleConnectionTimeoutChanged(int timeout);
    void turnLteOnOff(bool status);
    void turnGroundMonitoringOnOff(bool status);
    void sigConnectionOcppEnabledChanged(bool status);
    void sigSystemEnergyManagamentEnabledChanged(bool status);
    void sigFieldBridgeStatusChanged(bool status);
    void deleteSystemErrorsSig();
    void DisconnectFromOCPPSig();
    void deleteConnectionEebusDeviceSig(QString eeebus_device_name_and_ski);
    void sigSystemLedAutomaticLuminosityEnabledChanged(bool status);
    void sigSystemLedLuminosityChanged(int Britness_Value);
    void isDisclaimerConfirmedChanged(bool DisclaimerConfirmed);
    void SocketOutletConfigurationChange(QString SocketOutletConfigureation);
    void distanceUnitChanged(QString distanceUnit);
    void socTimeUnitChanged(QString socTimeUnit);
    void dateFormatChanged(QString dateformat);
    void sigRestApiDeactivation();
    void sigDirectAuthorizationChanged(QString DirectAuthorizationStateVal);
    void sigLTEManualConnection(QString apn, QString username, QString password);
    void updateSystemDateTimeSig(QDateTime dateTime, QString timeOffset);
    void LteAutoConnectionEnabledChanged(bool Enabled);
    void sigLteConnectionLteNetworkTypeChanged(QString NetworkType);
    void sigRelaisSwitchEnabledChanged(bool switchEanbled);
    void selectLteNetwork(QString operatorName, QString networkType);
    void sigChargeingPhaseTypeSelectedChanged(QString PahseType);
    void sigChargingMaxCurrentSelect(uint maxCurrent);
    void sigRequestWlanScan();
    void pvOptimizationModeChanged(QString _pvOptiMode);
    void sigV2GGridConfigurationChanged(QString _v2gGridConfig);
    void sigMaxAsymmetryLimitChanged(int _maxAsymmetryLimit);
    void sigV2gEnabledChanged(bool _isV2gEnabled);
    void sigRelayPhaseSwitchModeChanged(int mode);
    void sigV2gGridRegulationsSettingsChanged(QString _v2gGridRegulationsSettings);

    // The event stream's head and error answer, written by cRestServerHandler.
    void acceptedConnectionResponse(OpenAPI::OAIServerCodeGenApiRequest* request);
    void internalServerErrorResponse(OpenAPI::OAIServerCodeGenApiRequest* request);

    // No receiver.
    void ConnectionLtePinSig(QString pin);
    void sigEnableCalibrationLaw(bool& isConfirmed);

public Q_SLOTS:
    void socketClosed();

protected:
    // The route's error answer of a kind: answerError(request, &Request::putV2gEnabledError,
    // ERROR_MALFORMED); a route with a reply value passes its empty value first.
    template <typename ErrorFunction, typename... Lead>
    static void answerError(OpenAPI::OAIServerCodeGenApiRequest* request, ErrorFunction error, int kind,
                            const Lead&... lead)
    {
        QString text = errorText(kind);
        (request->*error)(lead..., errorCode(kind), text);
    }

    // The request object that called the running operation; null for any other caller.
    OpenAPI::OAIServerCodeGenApiRequest* caller() const;
    // Answers once the owners have taken every write the operation asked for (the writer
    // sends them in order and takes each reply as it comes): a client told "done" finds the
    // change with its owner even if this process dies then. A write that was not taken answers
    // 503, 502 or 504 with a JSON body instead. taken runs, before the answer, only when every
    // write was taken, also for a client that has gone: an operation that shows its value at
    // once stores it there, so a refused or unanswered write leaves the old one.
    void answerAfterWrites(OpenAPI::OAIServerCodeGenApiRequest* request,
                           void (OpenAPI::OAIServerCodeGenApiRequest::*answer)(), std::function<void()> taken = {});
    void answerAfterWrites(OpenAPI::OAIServerCodeGenApiRequest* request,
                           std::function<void(OpenAPI::OAIServerCodeGenApiRequest*)> answer,
                           std::function<void()> taken = {});
    // Writes no client waits for (a scan asked by a read): their outcome is not counted with
    // the next request's.
    void forgetWrites();
    void notImplemented(const char* name);
    // The stream that makes room for one of this client at the limit; null when none does.
    cEventStreamProcessor* streamGivingWay(const QString& client);

    cDatabase& m_store;
    cRestToDBusCallHandler* m_writer = nullptr;
    bool _rfidReadingTimedOut = false;
    int _rfidReadingTimeoutMs;
    QTimer _rfidReadingTimer;
    int m_keepAliveIntervalMs = 30000;
    qint64 m_outputBound = 256 * 1024;
    int m_maxEventStreams = 32;
    int m_streamStallMs = 20000;
    // The open streams, oldest first, each handed the record of every store change.
    std::vector<cEventStreamProcessor*> m_streams;
    int m_replacedEventStreams = 0;
    int m_refusedEventStreams = 0;
};
