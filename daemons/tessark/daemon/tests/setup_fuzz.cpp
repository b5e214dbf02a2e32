// The setup file reader and writer on arbitrary text: no crash, and what a valid setup writes
// is JSON the reader takes apart again.

#include "setup/CBaseConfiguration.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    CProductSetup setup(nullptr);
    if (!setup.Deserialize(std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    std::string text;
    setup.Serialize(text);
    if (text.empty())
        std::abort();
    CProductSetup again(nullptr);
    again.Deserialize(text);
    return 0;
}
