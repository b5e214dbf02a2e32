// The texts other daemons hand the served SECC interface: each reader takes any bytes.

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
    return 0;
}
