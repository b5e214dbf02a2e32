// The factory data file as it may be left on the persistence partition.

#include "core/cFactoryDataImport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray file(reinterpret_cast<const char*>(data), int(size));
    for (const cImportStep& step : cFactoryDataImport::parse(file)) {
        const bool writes = step.kind != cImportStep::WrongArguments && step.kind != cImportStep::UnknownIdentifier;
        // A write always names an item of the EEPROM; numbers take at most four bytes.
        if ((writes && (step.item < 1 || step.item > 53 || step.identifier.isEmpty())) ||
            (step.numeric && step.bytes.size() > 4))
            __builtin_trap();
    }
    return 0;
}
