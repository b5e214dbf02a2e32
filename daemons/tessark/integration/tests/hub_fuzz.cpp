// Arbitrary text into every text-reading setter of the hub: no crash, no exception, and a
// failed read leaves the stored value as it was.

#include "core/CDatabase.h"
#include "setup/CBaseConfiguration.h"

#include <QByteArray>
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
    static CProductSetup setup{QPointer<cBranding>()};
    static CDatabase hub(setup);

    const QByteArray text(reinterpret_cast<const char*>(data), int(size));
    ocpp2::type::NetworkConnectionProfile before;
    hub.GetConnectionProfile(1, before);
    if (!hub.SetConnectionProfile(1, text)) {
        ocpp2::type::NetworkConnectionProfile after;
        hub.GetConnectionProfile(1, after);
        if (after.ocppCsmsUrl != before.ocppCsmsUrl || after.messageTimeout != before.messageTimeout)
            std::abort();
    }

    // A known configuration, then the text as a code list; then the text as the configuration.
    const QString utf8 = QString::fromUtf8(text);
    hub.SetDTCConfig(QStringLiteral(R"([{"code":1,"classification":2},{"code":-1,"classification":0}])"));
    hub.SetDTCs(utf8);
    for (const DtcList& list : {hub.GetActiveDTCs(), hub.GetPassiveDTCs()})
        for (const DtcConfigEntry& entry : list)
            if (entry.code != 1 && entry.code != -1)
                std::abort(); // only configured codes are kept
    hub.SetDTCConfig(utf8);
    hub.SetDTCs(utf8);

    hub.SetLteApnInformation(utf8, size % 2 == 0);
    return 0;
}
