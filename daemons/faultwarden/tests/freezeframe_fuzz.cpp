// The stored freeze-frame text and the kernel command line as the collection reads them,
// over any bytes.

#include "CFreezeFrame.h"
#include "SystemFiles.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    CFreezeFrame frame;
    if (frame.fromPersistencyJson(QString::fromUtf8(bytes))) {
        CFreezeFrame again;
        again.fromPersistencyJson(frame.toPersistencyJson());
    }
    SystemFiles::rootDevice(bytes);
    return 0;
}
