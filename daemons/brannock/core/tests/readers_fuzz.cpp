// The peers' texts the readers and the error handler read: the OCPP current limit, car
// details, the energy manager's limit, tables, load limits, use cases and trouble-code lists.

#include "core/readers/PeerTexts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace texts = brannock::peertexts;
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    (void)silenced;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));

    ocpp::data::CChargingCurrentLimit limit;
    (void)texts::readCurrentLimit(text, limit);
    (void)limit.Serialize();
    QJsonObject details{{"brand", "A"}, {"EVCCID", "X"}};
    (void)texts::mergeCarDetails(text, details);
    (void)texts::readLpcLimit(text);
    if (const auto list = texts::readArray(text)) {
        (void)texts::carNeedsWakeUp(*list, QJsonArray(), 6.0);
        (void)texts::carNeedsWakeUp(QJsonArray(), *list, 6.0);
    }
    (void)texts::readUseCases(text);
    bool notJson = false;
    (void)texts::readDtcList(text, true, notJson);
    (void)texts::readDtcList(text, false, notJson);
    (void)texts::readDtcClassification(text);
    (void)texts::readV2GDtcIds(text);
    return 0;
}
