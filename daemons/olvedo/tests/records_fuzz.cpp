// The daemon's readers of stored and received text under libFuzzer: the stored reservation,
// the status file's first line and the system controller's server URL with the charge point
// id. The input is split at the first two NUL bytes into three texts.

#include "core/ReservationData.h"
#include "core/Registration.h"
#include "process/ConnectionChoice.h"

#include "vaultclient/iVaultClient.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Drops every Qt message. Malformed input can make the readers log on each run, which would slow
// the fuzzing and bury its output.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Hands out one stored text.
class OneText : public PersClient::iVaultClient
{
public:
    explicit OneText(QString text) : m_text(std::move(text)) {}
    bool isConnected() const override { return true; }
    // Ignores the key and the default and always succeeds, so the fuzzed text reaches the parsing
    // in load() whichever key it asks for.
    bool read(const QString&, QString& value, const QString&) override
    {
        value = m_text;
        return true;
    }
    // The other typed reads report failure and leave the caller's value untouched; only text is
    // served.
    bool read(const QString&, QByteArray&, const QByteArray&) override { return false; }
    bool read(const QString&, int&, const int&) override { return false; }
    bool read(const QString&, uint&, const uint&) override { return false; }
    bool read(const QString&, qint64&, const qint64&) override { return false; }
    bool read(const QString&, quint64&, const quint64&) override { return false; }
    // Stores, deletes and resets claim success but change nothing, so m_text stays as constructed.
    bool storeValue(const QString&, const QString&, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, const QByteArray&, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, int, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, uint, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, qint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool storeValue(const QString&, quint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return true; }
    bool deleteRecord(const QString&) override { return true; }
    bool factoryReset(bool) override { return true; }
    bool registerApp(const QString&) override { return true; }

private:
    QString m_text;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initialiser runs once, on the first input, although libFuzzer calls this function
    // many times in one process.
    static const bool installed = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)installed;
    // Built with the explicit size because the data has no terminator and may hold NUL bytes,
    // which are the separators here.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\0');
    // Searched only after a first NUL was found: npos + 1 wraps to 0 and would start the search at
    // the beginning again.
    const size_t second = first == std::string::npos ? std::string::npos : input.find('\0', first + 1);
    const std::string a = input.substr(0, first);
    // For "ab\0cd\0ef" first is 2 and second is 5, so the length is 2 and b is "cd". Without a
    // second NUL the length is huge and substr cuts it at the end of the input, so b is all the
    // rest.
    const std::string b = first == std::string::npos ? std::string() : input.substr(first + 1, second - first - 1);
    // Further NUL bytes are not separators and stay inside the third text.
    const std::string c = second == std::string::npos ? std::string() : input.substr(second + 1);

    // The first text is used twice, as the stored reservation and below as the status file's line,
    // so one input exercises both parsers.
    OneText stored(QString::fromStdString(a));
    ocpp16::ReservationData reservation;
    reservation.load(stored);
    (void)reservation.toJson();
    (void)cp16::StatusFileValue(QByteArray::fromStdString(a));
    (void)ocpp16::UrlFromSettings(QString::fromStdString(b), QString::fromStdString(c), 9000).toString();
    // Results are discarded: a run fails only by a crash, a sanitizer report or a libFuzzer limit.
    return 0;
}
