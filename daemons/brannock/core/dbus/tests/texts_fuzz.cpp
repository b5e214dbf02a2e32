// The texts other daemons and test tools hand the served SECC interfaces: each reader takes
// any bytes.

#include "core/dbus/SccTexts.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    scc_texts::readUpdateParams(text);
    scc_texts::readCableMaximum(text);
    scc_texts::readLocalTime(text);
    QString error;
    scc_texts::readProfileList(text, error);
    if (const auto table = scc_texts::readArray(text)) {
        // Scaling adds or changes members, never entries.
        if (scc_texts::scaleAbsoluteCosts(*table).size() != table->size())
            __builtin_trap();
    }
    return 0;
}
