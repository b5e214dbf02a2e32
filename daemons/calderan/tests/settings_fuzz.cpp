// libFuzzer entry: any bytes as an energy manager's settings text, as the SHIP side hands it
// over or the store gives it back. What is read writes back to the same settings.
#include "config/cConfigurationHandler.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using Settings = cConfigurationHandler::CUserSettings;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
    if (!document.isObject())
        return 0;
    const Settings settings(document.object());
    for (const QString& key : document.object().keys()) {
        (void)settings.GetBoolValue(key);
        (void)settings.GetIntValue(key);
        if (!settings.HasSetting(key))
            std::abort();
    }
    const QByteArray text = QJsonDocument(settings.ToJson()).toJson(QJsonDocument::Indented);
    if (Settings(QJsonDocument::fromJson(text).object()) != settings)
        std::abort();
    return 0;
}
