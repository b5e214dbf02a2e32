#pragma once
// Turns the SECC daemon's error ids into trouble codes of the trouble-code daemon and feeds
// that daemon's change reports back: fatal or charging-stopping codes to the application
// machine, the phase-switch sequence code to the phase-switch machine, a cleared grid
// undervoltage to the grid regulation. Lives in the main thread.

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

class FaultwardenDbusInterface;
class QDBusServiceWatcher;
class iDatabase;

class cErrorHandler : public QObject
{
    Q_OBJECT
public:
    enum eErrorId {
        CertChainError = 0,
        CertificateExpired = 1,
        CertificateNotAllowedAtThisEVSE = 2,
        CertificateRevoked = 3,
        ChallengeInvalid = 4,
        ChargingProfileInvalid = 5,
        CommunicationSetupFailure = 6,
        CommunicationTimeout = 7,
        ContractCanceled = 8,
        PlcFirmwareChecksumCorrupt = 9,
        MatchingFailure = 10,
        NoCertificateAvailable = 11,
        NoChargeServiceSelected = 12,
        PaymentSelectionInvalid = 13,
        PowerDeliveryNotApplied = 14,
        SequenceError = 15,
        ServiceIDInvalid = 16,
        ServiceSelectionInvalid = 17,
        SignatureError = 18,
        TariffSelectionInvalid = 19,
        TcpListeningPortError = 20,
        UnknownSession = 21,
        WrongEnergyTransferMode = 22,
        WrongChargeParameter = 23,
        PlcOnCpError = 24,
        PlcOnCpTimeout = 25,
        PlcOnCpFirmwareChecksumCorrupt = 26,
        TlsVehicleError = 27,
        PlcOutOfOperation = 28,
        NoSupportedAppProtocol = 29,
        RenegotiationWithoutSession = 30,
        MeteringDeviceConnectionError = 31,
        PlcSelfTestFailed = 32,
        PhaseSwitchSequenceError = 33,
        PhaseSwitchSetupError = 34,
    };
    Q_ENUM(eErrorId)

    explicit cErrorHandler(iDatabase& store, QObject* parent = nullptr);
    ~cErrorHandler() override;

    void Init(QDBusConnection& connection);
    // Ids 0 to 34; false (and logged) for any other.
    static bool errorIdToDTC(eErrorId id, int& code);

signals:
    // 10: a fatal or charging-stopping code became active; 5: codes changed without one
    // while no vehicle is connected.
    void signalErrorState(int event);
    void signalNewActiveDTC(cErrorHandler::eErrorId id);
    void sigGridUndervoltage();

public slots:
    void onFaultwardenServiceStarted(QString name);
    void onFaultwardenServiceStopped(QString name);
    void resetError(cErrorHandler::eErrorId id);
    void onNewError(cErrorHandler::eErrorId id);
    void onSigUpdateDTCs(QString dtcList, bool dtcAdded);
    void onResetSessionRelatedV2GErrors();

private:
    bool proxyReady();
    // Whether the code can be sent now; if not, its state waits for the next registration.
    bool readyFor(int code, bool active);
    void send(int code, bool active);
    // Whether the report holds a code that must stop charging.
    bool evaluate(const QString& dtcList, bool dtcAdded);
    QString dtcDescription(int code);

    iDatabase& m_store;
    FaultwardenDbusInterface* m_proxy = nullptr;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
    // Reports made while the trouble-code daemon was away: the last state per code, sent when
    // it registers.
    QMap<int, bool> m_unsent;
};

Q_DECLARE_METATYPE(cErrorHandler::eErrorId)
