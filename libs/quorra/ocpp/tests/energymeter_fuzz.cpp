// The energy-meter facade's readers of the meter service's texts: the first byte picks the
// text (identifications, states, imported energy, the four signed readings, a good or failed
// reading result), the rest is the text. Afterwards the mirrored state must still hold together.

#include "ocpp/CEnergyMeterFacade.h"

#include <QDBusConnection>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class NullHub : public IEnergyMeterHub
{
public:
    bool IsEichrechtEnabled() const override { return true; }
    void SetMeterPublicKey(const QString& value) override { key = value; }
    void SetEnergyMeterIdentification(const emm::CEnergyMeterIdentification&) override {}
    void SetEnergyMeterErrorActive(int) override {}
    void SetEnergyMeterErrorPassive(int) override {}
    QString GetCpVendor() const override { return QString(); }
    std::array<QString, 11> GetStationIdentification() const override { return {}; }
    QString GetEvseId() const override { return QString(); }
    QString GetTariffText() const override { return QString(); }
    QString key;
};

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    static QDBusConnection bus{QString()};
    static NullHub hub;
    static CEnergyMeterFacade facade(hub, bus);

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    switch (data[0] % 9) {
    case 0: facade.onMeterIdentificationsChanged(text); break;
    case 1: facade.onMeterStatesChanged(text); break;
    case 2: facade.onEnergyImportedChanged(text); break;
    case 3: facade.onOcmfFiscalChanged(text); break;
    case 4: facade.onOcmfSessionBeginChanged(text); break;
    case 5: facade.onOcmfSessionEndChanged(text); break;
    case 6: facade.onOcmfSessionIntermediateChanged(text); break;
    case 7: facade.onResponseOCMFRecordResult(true, 1, text); break;
    default: facade.onResponseOCMFRecordResult(false, 1, text); break;
    }

    // A meter is seen only with both lists, and its key is the first name plate's.
    const bool both = !facade.GetIdentifications().isEmpty() && !facade.GetMeterStates().isEmpty();
    if (both != (facade.GetMeterAvailability() != MeterAvailability::NoMeter))
        std::abort();
    if (both && hub.key != QString::fromLatin1(facade.GetIdentifications().first().publickey.toBase64()))
        std::abort();
    return 0;
}
