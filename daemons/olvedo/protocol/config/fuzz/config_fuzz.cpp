// CSMS values and stored records through the configuration's readers: the first byte picks
// the key, the rest is a ChangeConfiguration text, a stored record and a JSON value. Whatever
// is taken must read back as a text that is taken again unchanged.
#include "config/CChargePointConfiguration.h"

#include <QJsonDocument>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    const int id = data[0] % ocpp::kConfigurationKeyCount;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));
    ocpp::CChargePointConfiguration config(nullptr);
    config.setSocketLockConfig(2);
    if (config.SetValueFromText(id, text, true) && id != ocpp::CountryCode) {
        const QString written = config.GetValueText(id);
        if (!config.SetValueFromText(id, written, false) || config.GetValueText(id) != written)
            std::abort();
    }
    config.ApplyPersistedKey(text, id);
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (document.isObject())
        config.SetValue(id, document.object().value(QStringLiteral("v")), true);
    return 0;
}
