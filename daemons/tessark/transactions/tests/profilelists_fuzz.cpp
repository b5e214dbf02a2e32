// The mirrored profile lists on arbitrary texts from the SECC daemon: no crash, the count is
// the list's size, and every record held is found again and can be checked.

#include "readers/GetProfileHandler.h"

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
    GetProfileHandler handler;
    int emitted = -1;
    QObject::connect(&handler, &GetProfileHandler::profileCountChanged, [&](int count) { emitted = count; });
    handler.onCSOProfilesUpdated(QString::fromUtf8(reinterpret_cast<const char*>(data), int(size)));
    const auto list = handler.GetProfiles(3);
    if (handler.ProfileCount() != list.size() || (emitted >= 0 && emitted != list.size()))
        std::abort();
    for (const auto& record : list) {
        if (record.id >= 0 && !handler.ContainsProfile(record, 3))
            std::abort();
        QString reason;
        record.Validate(reason);
    }
    return 0;
}
