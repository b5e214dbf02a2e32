// CSMS bytes through the receive path: the first byte picks the road. Frames go through the
// proxy and the dispatcher (every payload and profile reader) to a stub with the default
// handlers; or the bytes are the stored transaction queue, reloaded and worked off; or the
// bytes are the data of an ISO 15118 extension message, read by every extension reader.
#include "csms/CCentralSystemProxy.h"
#include "csms/CChargePointStub.h"

#include "config/CChargePointConfiguration.h"
#include "messages/Iso15118Ext.h"

#include "vaultclient/iVaultClient.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

namespace {

// Drops each outgoing frame and reports status 1, so the proxy finds the boot accepted from the
// start, without a BootNotification exchange.
class Link : public ocpp16::IGatewayLink
{
public:
    void Enqueue(const QByteArray&, bool) override {}
    int GatewayStatus() const override { return 1; }
    void SetBootAccepted() override {}
};

// Supplies only the pure handler. CSMS requests therefore run into the default handlers, whose
// replies exercise the proxy's sending side as well.
class Stub : public ocpp16::CChargePointStub
{
public:
    void OnCallError(ocpp16::ICentralSystemProxy&, const quint64&, const QString&, const ocpp16::COcppDatagram&,
                     const QString&, const QString&, const QJsonObject&) override
    {
    }
};

// Keeps nothing: writes report success and are forgotten, and stored is the only content a read
// can return.
class Vault : public PersClient::iVaultClient
{
public:
    bool isConnected() const override { return true; }
    bool read(const QString& key, QString& value, const QString&) override
    {
        // The key has to be the one under which the proxy looks for its saved queue; with another
        // the fuzz bytes would never reach the reload.
        value = key == QLatin1String("TransactionalRequestsPendingKey") ? stored : QString();
        return true;
    }
    bool read(const QString&, QByteArray&, const QByteArray&) override { return false; }
    // Every integer read yields 5, whatever the key or default, so settings read this way are the
    // same for each input.
    bool read(const QString&, int& value, const int&) override { value = 5; return true; }
    bool read(const QString&, uint&, const uint&) override { return false; }
    bool read(const QString&, qint64&, const qint64&) override { return false; }
    bool read(const QString&, quint64&, const quint64&) override { return false; }
    bool storeValue(const QString&, const QString&, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, const QByteArray&, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, int, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, uint, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, qint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, quint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool deleteRecord(const QString&) override { return true; }
    bool factoryReset(bool) override { return true; }
    bool registerApp(const QString&) override { return true; }
    QString stored;
};

// Every extension reader over one object; a reader that refuses leaves its record as it was.
void readExtensions(const QByteArray& bytes)
{
    using namespace ocpp::type;
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    // 7 marks "not written", as it lies outside the valid range 0 to 2. If both readers refuse, it
    // is still 7 and the check below passes; if one stored 3, the check would trap.
    int use = 7;
    iso15118ext::readCertificateSigningUse(object.value("typeOfCertificate"), use);
    iso15118ext::readInstallCertificateUse(object.value("certificateType"), use);
    if (use != 7 && (use < 0 || use > 2))
        __builtin_trap();
    iso15118ext::SignCertificate_Conf sign;
    // A refused answer must leave status at its initial -1. If the reader stored 0 and then
    // returned an error, a caller could take that for a real status, hence the trap.
    if (iso15118ext::SignCertificate_Conf::Deserialize(object, sign) != ocpp::ErrorCode::None && sign.status != -1)
        __builtin_trap();
    iso15118ext::InstallCertificate_Req install;
    iso15118ext::InstallCertificate_Req::Deserialize(object, install);
    iso15118ext::Get15118EVCertificate_Conf ev;
    iso15118ext::Get15118EVCertificate_Conf::Deserialize(object, ev);
    iso15118ext::GetCertificateStatus_Conf ocsp;
    iso15118ext::GetCertificateStatus_Conf::Deserialize(object, ocsp);
    vxbiso15118ext::TriggerMessage_Req trigger;
    vxbiso15118ext::TriggerMessage_Req::Deserialize(object, trigger);
    vxbiso15118ext::CertificateSigned_Req signedReq;
    // A refused request must not leave part of a certificate behind, so cert has to be empty
    // whenever an error is returned.
    if (vxbiso15118ext::CertificateSigned_Req::Deserialize(object, signedReq) != ocpp::ErrorCode::None
        && !signedReq.cert.isEmpty())
        __builtin_trap();
    vxbiso15118ext::InstallCertificate_Req vxbInstall;
    vxbiso15118ext::InstallCertificate_Req::Deserialize(object, vxbInstall);
}

} // namespace

// The fuzzer calls this many times in one process. Static objects last across inputs, while the
// proxy is built anew for each one, so its pending requests do not leak into the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // QCoreApplication keeps references to argc and argv, so these must live as long as it does.
    static int argc = 1;
    static char name[] = "olvedo_csms_fuzz";
    static char* argv[] = {name, nullptr};
    // The lambda runs on the first call only, since a process may have just one application
    // object. The message handler discards Qt's log output.
    static QCoreApplication* app = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
    // The first byte is read below to choose the road, so an empty input has to stop here.
    if (size < 1)
        return 0;
    static ocpp::CChargePointConfiguration config(nullptr);
    static Link link;
    static Vault vault;
    static Stub stub;
    qint64 now = 0;
    // The clock is a local variable that moves only where the code below advances it, so timeouts
    // depend on the input and not on real time.
    ocpp16::CCentralSystemProxy proxy(link, config, &vault, [&now] { return now; });
    QObject::connect(&proxy, &ocpp16::CCentralSystemProxy::sigReceivedCSMSRequest, &proxy,
                     [&](const ocpp16::COcppDatagram& dgram, bool) { stub.ChargePointStub_ProcessDatagram(0, dgram, dgram.action, proxy); });
    QObject::connect(&proxy, &ocpp16::CCentralSystemProxy::sigReceivedResponse, &proxy,
                     [&](qulonglong reqId, const QString& action, bool, const ocpp16::COcppDatagram& dgram) {
                         stub.ChargePointStub_ProcessDatagram(reqId, dgram, action, proxy);
                     });
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    // Must come before the parity test, because 3 is odd too. A first byte of 7 leaves 3 and goes
    // to the extension readers, 6 is even and goes to the frames, and 5 leaves 1 and goes to the
    // stored queue.
    if (data[0] % 4 == 3) {
        readExtensions(bytes);
        return 0;
    }
    if (data[0] % 2 == 0) {
        // Answers find requests with the ids the frames use.
        for (int i = 0; i < 4; ++i)
            proxy.Heartbeat(30);
        proxy.onWebsocketGatewayDataReceived(bytes);
    } else {
        // Has to be set before onPersistencyInitialized, which loads the queue. Invalid UTF-8
        // becomes replacement characters, so such bytes do not arrive unchanged.
        vault.stored = QString::fromUtf8(bytes);
        proxy.onPersistencyInitialized();
        // Each round moves the clock, lets timeouts run and then offers a CALLRESULT for message
        // id 1 with transaction id 3, so reloaded requests can meet both expiry and an answer.
        for (int i = 0; i < 8; ++i) {
            now += 1000;
            proxy.processTimeouts();
            proxy.onWebsocketGatewayDataReceived(QByteArray("[3,\"1\",{\"transactionId\":3}]"));
        }
    }
    // Handles events still posted while the proxy exists; Qt discards those of a destroyed object.
    QCoreApplication::processEvents();
    return 0;
}
