// The LED list text comes from any bus client.

#include "core/LedList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const quint32 mask = ledListMask(text);
    (void)mask;
    return 0;
}
