// CSMS bytes through the readers of the authorization: the first byte picks the road. The
// bytes are the data of a DataTransfer "Authorize" confirmation handed to a waiting Plug and
// Charge attempt (and the idTokenInfo reader alone), or a stored cache or list text loaded and
// written back, which must stay one JSON value of as many records.
#include "auth/CAuthorizationAttempt.h"
#include "auth/CAuthorizationCache.h"
#include "auth/CLocalAuthorizationList.h"
#include "auth/PncAuthorize.h"

#include "config/CChargePointConfiguration.h"
#include "csms/CCentralSystemProxy.h"
#include "vaultclient/iVaultClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Drops the frames, so no CSMS answer ever comes back through the proxy. The fuzzer calls the
// attempt's handler itself.
class Link : public ocpp16::IGatewayLink
{
public:
    void Enqueue(const QByteArray&, bool) override {}
    int GatewayStatus() const override { return 1; }
    void SetBootAccepted() override {}
};

// A store with a single text slot for reading and another for writing. The key is ignored, so
// whatever the cache or the list asks for, it gets the fuzzed text. Only the QString overloads
// carry data; the others exist to fill the interface.
class Vault : public PersClient::iVaultClient
{
public:
    bool isConnected() const override { return true; }
    bool read(const QString&, QString& value, const QString&) override
    {
        value = stored;
        return true;
    }
    bool read(const QString&, QByteArray&, const QByteArray&) override { return false; }
    bool read(const QString&, int&, const int&) override { return false; }
    bool read(const QString&, uint&, const uint&) override { return false; }
    bool read(const QString&, qint64&, const qint64&) override { return false; }
    bool read(const QString&, quint64&, const quint64&) override { return false; }
    bool storeValue(const QString&, const QString& value, bool, bool, PersClient::MetadataSurviveFlagType) override
    {
        // Keeps just the last text. The object lives across inputs, so this is overwritten and not
        // reset between them.
        written = value;
        return true;
    }
    bool storeValue(const QString&, const QByteArray&, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, int, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, uint, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, qint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, quint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool deleteRecord(const QString&) override { return true; }
    bool factoryReset(bool) override { return true; }
    bool registerApp(const QString&) override { return true; }
    QString stored;
    QString written;
};

// The text written back must be one JSON value holding the records read.
void checkWritten(const QString& text, int records, bool inList)
{
    // A text that does not parse gives a null document, which is told apart here from a valid but
    // empty array. The list wraps its records in an object under "list", while the cache stores
    // the bare array.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonArray array = inList ? document.object().value(QStringLiteral("list")).toArray() : document.array();
    if (document.isNull() || array.size() != records)
        std::abort();
}

} // namespace

// Runs once per input in the same process. A broken rule ends in abort(), which the fuzzer reports
// as a crash together with the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // QCoreApplication keeps references to argc and argv, so they must live as long as it does.
    // All of it is static, since only one application object may exist and it is built on the
    // first input.
    static int argc = 1;
    static char name[] = "olvedo_chargepoint_auth_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return new QCoreApplication(argc, argv);
    }();
    (void)app;
    if (size < 1)
        return 0;
    static ocpp::CChargePointConfiguration config(nullptr);
    static Link link;
    static Vault vault;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    // A fixed time instead of the real clock, so that an input found once takes the same path when
    // it is replayed.
    const QDateTime now(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    // The same byte also picks the dialect within the first road: 0 gives extension 0 and 3 gives
    // extension 1, as both leave no remainder by 3.
    switch (data[0] % 3) {
    case 0: {
        // New for each input, so no call is left waiting from the one before. It is declared ahead
        // of the attempt that uses it and so outlives it.
        ocpp16::CCentralSystemProxy proxy(link, config, nullptr, [] { return qint64(0); });
        CAuthorizationAttempt attempt(proxy, QStringLiteral("EMAID"), QString(), data[0] % 2, 3, {}, now);
        ocpp::DataTransfer_Conf conf;
        // Any other status would end the attempt before its data is looked at.
        conf.status = 0;
        conf.data = QString::fromUtf8(bytes);
        // The attempt's own id has to be passed, because an answer under another id is ignored.
        attempt.processDataTransferResponse(attempt.dataTransferMessageId, conf);
        // Whatever the bytes are, a matching answer must settle the attempt and not leave it
        // waiting.
        if (!attempt.isFinal())
            std::abort();
        ocpp::type::iso15118ext::IdTokenInfo info;
        // Broken JSON or a missing key arrives here as an undefined value. The result is not
        // looked at: the reader only has to survive.
        ocpp::type::iso15118ext::IdTokenInfo::Deserialize(QJsonDocument::fromJson(bytes).object().value("idTokenInfo"),
                                                          info);
        break;
    }
    case 1: {
        vault.stored = QString::fromUtf8(bytes);
        ocpp::CAuthorizationCache cache(&config, &vault, [now] { return now; });
        cache.Load();
        // Loading alone gives nothing to compare, so an update follows to have the loaded records
        // stored again. The count is taken after it and thus covers its effect.
        cache.Update(QStringLiteral("NEW"), ocpp::type::IdTagInfo());
        checkWritten(vault.written, cache.Entries().size(), false);
        break;
    }
    default: {
        vault.stored = QString::fromUtf8(bytes);
        ocpp::CLocalAuthorizationList list(&config, &vault, [now] { return now; });
        list.Load();
        // Merging no entries under the list's own version adds nothing and serves to write back
        // what was loaded. The text is checked only when the merge reports success.
        if (list.Merge({}, list.version))
            checkWritten(vault.written, list.Entries().size(), true);
        break;
    }
    }
    // Delivers what this input left queued, so that events do not pile up over many inputs.
    QCoreApplication::processEvents();
    return 0;
}
