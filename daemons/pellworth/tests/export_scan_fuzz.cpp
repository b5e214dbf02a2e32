// libFuzzer entry: any bytes as a charging-history file, read by the export's backward scan
// through a window of 1 to 64 bytes (the first input byte), so that lines cross its edges.
// Nothing may crash, and the scan gives the first line, then every other line trimmed, last
// first, exactly as a forward split of the same bytes at LF does (the header's CR last, blank).
#include "core/BackwardLineScan.h"

#include <QBuffer>
#include <QList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qint64 window = 1 + data[0] % 64;
    QByteArray file(reinterpret_cast<const char*>(data + 1), int(size - 1));
    QBuffer device(&file);
    device.open(QIODevice::ReadOnly);

    cBackwardLineScan scan(window);
    const QByteArray first = scan.start(device);
    QList<QByteArray> pieces = file.split('\n');
    QByteArray expectedFirst = pieces.takeFirst();
    if (expectedFirst.endsWith('\r')) {
        expectedFirst.chop(1);
        pieces.prepend(QByteArray()); // the header's CR, scanned as a blank line
    }
    if (first != expectedFirst + '\n')
        std::abort();

    QByteArray line;
    while (scan.next(line)) {
        if (pieces.isEmpty() || line != pieces.takeLast().trimmed())
            std::abort();
    }
    if (!pieces.isEmpty())
        std::abort();
    return 0;
}
