#pragma once
// The OCPP 1.6 daemon's error handler: its own error events become trouble codes in the
// trouble-code daemon, and the station's active trouble codes become the fatal and non-fatal
// OCPP ChargePointErrorCodes of the status notifications.

#include "errors/ErrorPair.h"
#include "errors/IErrorHandler.h"

#include "buslink/tBusLink.h"

#include <QMap>
#include <QObject>

#include <optional>

class FaultwardenDbusInterface;

class cErrorHandler : public QObject, public IErrorHandler
{
    Q_OBJECT
public:
    // The daemon's error events, named as the error handler knows them.
    using eErrorId = ocpp16::ErrorId;
    static constexpr eErrorId OcppConfigurationNotReadable = eErrorId(0);
    static constexpr eErrorId OcppCertificateMissing = eErrorId(1);
    static constexpr eErrorId OcppConnectionFailed = eErrorId(2);
    static constexpr eErrorId OcppBootNotificationRejected = eErrorId(3);
    static constexpr eErrorId OcppStartTransactionRefused = eErrorId(4);
    static constexpr eErrorId OcppInvalidMessage = eErrorId(5);
    static constexpr eErrorId OcppWebsocketError = eErrorId(6);
    static constexpr eErrorId MeteringDeviceError = eErrorId(7);

    explicit cErrorHandler(tBusLink<FaultwardenDbusInterface>& client, QObject* parent = nullptr);

    void init() override;
    void purgeDtcs() override;
    void processActiveDtcs(const QJsonArray& codes) override;
    bool isInFatalList(int code) override;
    bool removeError(int code, int list) override;
    bool isInNonFatalList(int code) override;
    bool initMappingTable() override;
    void setDtcActive(eErrorId id, unsigned int = 0) override;
    void setDtcPassive(eErrorId id, unsigned int = 0) override;
    void getDtcs(QJsonObject& dtcs) override;

    QList<ocpp::ErrorPair> fatalErrors() const { return m_fatal; }
    QList<ocpp::ErrorPair> nonFatalErrors() const { return m_nonFatal; }
    // How long a GetDTCs from the main thread may take.
    void setReplyTimeout(int milliseconds) { m_replyTimeoutMs = milliseconds; }

signals:
    void sigUpdatedErrorCodeList(QList<ocpp::ErrorPair> nonFatalErrorList);
    void sigUpdatedFatalErrorCodeList(QList<ocpp::ErrorPair> fatalErrorList);

public slots:
    void onNewError(eErrorId id, bool isActive) override;
    void onUpdatedDtcsList(QString dtcs, bool updated) override;
    void onWebsocketConnectedChanged(bool isConnected) override;
    void onFaultwardenServiceStarted() override;

private:
    static bool reachable(FaultwardenDbusInterface& proxy);
    FaultwardenDbusInterface* usableProxy();
    // The reply text of GetDTCs; nothing when none came in time.
    std::optional<QString> readDtcs();
    // One code-list object: passive codes leave both lists, new active codes join them, and
    // both lists are published.
    void applyDtcs(const QJsonObject& object);

    tBusLink<FaultwardenDbusInterface>& m_client;
    bool m_isConnected = false;
    QList<ocpp::ErrorPair> m_fatal;
    QList<ocpp::ErrorPair> m_nonFatal;
    QMap<int, int> m_fatalMap;
    QMap<int, int> m_nonFatalMap;
    int m_replyTimeoutMs = 2000;
};
