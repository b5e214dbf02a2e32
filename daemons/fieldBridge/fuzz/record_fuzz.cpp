// The kept watchdog record read back under the fuzzer: any file content at any moment. What
// comes back is a record that makes sense, whose fail-safe can be computed without overflow,
// that names no current above the station's maximum and serves none above the ceiling it holds;
// a sound text reads back as written.

#include "clients/fieldbridge/ModbusWatchdogRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first eight bytes give the moment of reading (the boot clock never goes below 0),
    // the rest is the file.
    if (size < 8)
        return 0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, data, 8);
    const std::int64_t now = std::int64_t(bits & std::uint64_t(std::numeric_limits<std::int64_t>::max()));
    const std::string content(reinterpret_cast<const char*>(data) + 8, size - 8);

    const modbuswatchdog::Kept kept = modbuswatchdog::readBack(content, now);
    if (!kept.record)
        std::abort(); // a content is never a missing file
    const modbuswatchdog::Record& record = *kept.record;
    if (!modbuswatchdog::nonsense(record, now).empty())
        std::abort();
    if (kept.fault.empty() && modbuswatchdog::text(record) != content)
        std::abort();
    if (!kept.fault.empty() && (record.lastRequest != 0 || record.limit != record.failSafe))
        std::abort();
    if (!(modbuswatchdog::parse(modbuswatchdog::text(record)) == kept.record))
        std::abort();
    for (const std::int64_t at : {now, std::numeric_limits<std::int64_t>::max(), std::int64_t(0)}) {
        const std::optional<std::uint16_t> served = modbuswatchdog::servedAfterRestart(record, at);
        if (served && *served > modbuswatchdog::kMaximum)
            std::abort();
        // Nothing served above the ceiling held (a record without a watchdog serves its limit).
        const std::optional<std::uint16_t> held = modbuswatchdog::heldAfterRestart(record, at);
        if (served && (!held || *served > *held))
            std::abort();
    }
    // Whatever was parsed, its due moment stays within 64 bits (the sanitizer sees an overflow).
    if (const std::optional<modbuswatchdog::Record> parsed = modbuswatchdog::parse(content))
        modbuswatchdog::failSafeDue(*parsed);
    return 0;
}
