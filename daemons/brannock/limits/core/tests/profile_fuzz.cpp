// Profile texts from the OCPP daemons and the stored lists from persistency into the stack,
// then the composite limit and schedule at a time taken from the input.
//
// Input: 4 bytes of seconds around a fixed moment, 1 byte of flags, then lines: the stored
// TxDefault list, the stored max list, and profile texts, each led by its source digit.

#include "limits/core/ChargeProfileStack.h"

#include "libCommon/ITimeProvider.h"
#include "vaultclient/iVaultClient.h"

#include <QCoreApplication>
#include <QList>

#include <cstdint>
#include <cstring>

namespace {

// Builds a fresh stack for each input, feeds it the stored lists and the added profiles, then runs
// the queries and, with flag bit 0, a clear. The results are not compared with anything, so an
// input counts as failing only when the process crashes, hangs or trips a sanitizer. Profiles go
// in while the clock stands at kBase; it moves to the input's time only afterwards, so a profile
// that was current when added may have expired by the evaluation. The fixed base keeps a saved
// input repeatable on another day.
const QDateTime kBase = QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

struct Clock : libCommon::ITimeProvider
{
    QDateTime getCurrentTime() const override { return now; }
    qint64 getCurrentTimeSecs() const override { return now.toSecsSinceEpoch(); }
    QDateTime now = kBase;
};

struct Vault : PersClient::iVaultClient
{
    bool isConnected() const override { return true; }
    bool read(const QString& key, QString& value, const QString& d) override
    {
        // The two list keys answer with the input's text; another key gets the caller's default
        // and still counts as read.
        value = key == QLatin1String("tx_default_stack") ? txDefault : key == QLatin1String("max_profile_stack") ? max : d;
        return true;
    }
    bool read(const QString&, QByteArray&, const QByteArray&) override { return false; }
    bool read(const QString&, int&, const int&) override { return false; }
    bool read(const QString&, uint&, const uint&) override { return false; }
    bool read(const QString&, qint64&, const qint64&) override { return false; }
    bool read(const QString&, quint64&, const quint64&) override { return false; }
    // Writes are accepted and dropped, so what read() serves stays the input's text.
    bool storeValue(const QString&, const QString&, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, const QByteArray&, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, int, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, uint, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, qint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, quint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool deleteRecord(const QString&) override { return true; }
    bool factoryReset(bool) override { return true; }
    bool registerApp(const QString&) override { return true; }
    QString txDefault;
    QString max;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    int32_t offset = 0;
    // Copied because data need not be aligned for an int32_t; a negative offset puts the clock
    // before kBase.
    std::memcpy(&offset, data, sizeof offset);
    const uint8_t flags = data[4];
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(data + 5), int(size - 5)).split('\n');

    Clock clock;
    Vault vault;
    // value() gives an empty array for a missing line, so an input without line breaks needs no
    // bounds check.
    vault.txDefault = QString::fromUtf8(lines.value(0));
    vault.max = QString::fromUtf8(lines.value(1));
    ChargeProfileStack stack(clock, vault);
    stack.onPersistencyInitialized();
    for (int i = 2; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.isEmpty())
            continue;
        // Keeps the source within 0 to 3 for whatever byte leads the line: '3' gives 3, '7' also
        // gives 3, 'A' gives 17 & 3 = 1.
        const int source = (line[0] - '0') & 3;
        const libsmartcharge::ChargingProfile profile(QString::fromUtf8(line.mid(1)));
        stack.addProfile(profile, static_cast<libsmartcharge::ChargingLimitSourceEnum>(source));
    }
    if (flags & 1)
        stack.setTimestamp(kBase.addSecs(-3600));
    clock.now = kBase.addSecs(offset);
    double limit = -1.0;
    int phases = 3;
    stack.getCompositeLimit(clock.now, limit, phases, flags & 2, flags & 4);
    libsmartcharge::CompositeSchedule schedule;
    // The upper four bits set the duration in steps of 4096 s: 0x30 gives 3 << 12 = 12288 s, 0xF0
    // gives 61440 s and 0x00 a window of no length.
    stack.getCompositeSchedule(flags >> 4 << 12, schedule, flags & 8, flags & 2, true);
    stack.getProfileStrings(3);
    if (flags & 1) {
        libsmartcharge::ChargingProfile criteria;
        stack.clearProfiles(criteria, libsmartcharge::ChargingLimitSourceEnum::CSO);
    }
    return 0;
}
