// Host-program journal lines as the modem supervision reads them: any text, any flags; the
// hand matchers find what the regular expressions find.

#include "PlchostOracle.h"
#include "v2g/plc/PlchostLines.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const V2G::Plc::PlchostPatterns patterns(QStringLiteral("eth1"));
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    static const plcoracle::Forms forms(QStringLiteral("eth1"));
    if (const char* form = plcoracle::disagreement(patterns, forms, line)) {
        std::fprintf(stderr, "%s differs for: %s\n", form, line.toUtf8().constData());
        std::abort();
    }
    (void)V2G::Plc::classifyLine(patterns, line, flags & 1, flags & 2, flags & 4);
    if (size >= 1 + sizeof(double)) {
        double hz = 0;
        std::memcpy(&hz, data + 1, sizeof hz);
        (void)V2G::Plc::checkFrequency((flags & 8) ? 60.0 : 35.0, hz);
    }
    return 0;
}
