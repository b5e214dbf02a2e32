// Outside bytes of the co-processor link: a tty chunk split into lines, each line decoded
// into a frame, and the payload given to every payload decoder.

#include "frames/CTTYMessage.h"
#include "frames/LineCodec.h"
#include "frames/LedPayloads.h"
#include "frames/M4Payloads.h"
#include "frames/TpPayloads.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

template <typename T>
void decodeAs(const QByteArray& payload)
{
    T value;
    if (value.fromByteArray(payload))
        (void)value.toByteArray();
}

// Confirmations that are never encoded.
template <typename T>
void decodeOnly(const QByteArray& payload)
{
    T value;
    (void)value.fromByteArray(payload);
}

void decodeAll(const QByteArray& p)
{
    decodeAs<cM4SysTickConf>(p);
    decodeOnly<cLedTempConf>(p);
    decodeOnly<cLedRgbWriteConf>(p);
    decodeOnly<cLedRgbReadConf>(p);
    decodeOnly<cLedRgbModeConf>(p);
    decodeAs<cLedRgbRdReq>(p);
    decodeAs<cLedBrightnessWrReq>(p);
    decodeAs<cM4TextInd>(p);
    decodeAs<cM4DebugLevelReq>(p);
    decodeAs<cM4DebugLevelConf>(p);
    decodeAs<cM4TaskStatsReq>(p);
    decodeAs<cM4TaskStatsConf>(p);
    decodeAs<cMemReadReq>(p);
    decodeAs<cMemReadConf>(p);
    decodeAs<cMemWriteReq>(p);
    decodeAs<cMemWriteConf>(p);
    decodeAs<cM4Alive>(p);
    decodeAs<cM4ResetConf>(p);
    decodeAs<cM4SwVersionReq>(p);
    decodeAs<cM4SwVersionConf>(p);
    decodeAs<cM4DtcInd>(p);
    decodeAs<cM4DtcResp>(p);
    decodeAs<cM4HandshakeReq>(p);
    decodeAs<cM4HandshakeConf>(p);
    decodeAs<cIcanTpDataId>(p);
    decodeAs<cIcanTpReadIdInd>(p);
    decodeAs<cIcanTpReadIdResp>(p);
    decodeAs<cIcanTpWriteInd>(p);
    decodeAs<cIcanTpWriteResp>(p);
    decodeAs<cIcanRoutineControlInd>(p);
    decodeAs<cIcanIsoTpResp>(p);
    cM4TextInd text;
    if (text.fromByteArray(p))
        (void)text.textString();
    cM4DtcInd dtc;
    if (dtc.fromByteArray(p))
        (void)dtc.toString();
    cIcanTpWriteInd write;
    if (write.fromByteArray(p))
        (void)write.toString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));

    cLineSplitter splitter(256);
    const QList<QByteArray> lines = splitter.feed(input);
    for (const QByteArray& line : lines) {
        CTTYMessage message;
        const LineResult result = decodeFrameLine(line, message);
        if (result.kind == LineResult::Delivered) {
            // A delivered frame serializes back to the bytes it came from.
            const QByteArray again = message.serialize();
            if (again.mid(2, 5) != result.bytes.mid(2, 5) || again.mid(8) != result.bytes.mid(8))
                __builtin_trap();
            decodeAll(message.payload);
        }
        (void)isSecretFrame(result.bytes);
    }
    CTTYMessage raw;
    (void)raw.deserialize(input);
    decodeAll(input);
    return 0;
}
