// The fake energy manager's tariff text as a test tool sends it: any bytes, read as JSON; the
// rescaling keeps the table's shape.

#include "core/dbus/FakeTariff.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    if (!document.isArray())
        return 0;
    const QJsonArray table = document.array();
    const QJsonArray scaled = fake_tariff::scaleAbsoluteCosts(table);
    if (scaled.size() != table.size())
        std::abort();
    for (int i = 0; i < table.size(); ++i) {
        const bool object = table.at(i).isObject();
        if (object != scaled.at(i).isObject() || (!object && table.at(i) != scaled.at(i)))
            std::abort();
    }
    return 0;
}
