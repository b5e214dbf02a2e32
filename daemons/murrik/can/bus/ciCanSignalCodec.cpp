/*
 * Moves signal values bit range by bit range between a number and the data bytes, stopping at the
 * eighth byte.
 */
#include "bus/ciCanSignalCodec.h"

void ciCanPackSignal(quint8* image, quint8 startBit, quint8 length, quint64 value)
{
    int shift = startBit % 8;
    int byte = startBit / 8;
    for (int done = 0; done < length && byte < 8; ++byte) {
        const int take = qMin(8 - shift, length - done);
        const quint8 mask = quint8((1u << take) - 1u);
        // With startBit 6, length 4 and value 11, byte 0 gets 3 in bits 6-7, then byte 1 gets 2 in
        // bits 0-1.
        image[byte] = quint8((image[byte] & ~(mask << shift)) | (((value >> done) & mask) << shift));
        done += take;
        shift = 0;
    }
}

int ciCanExtractSignal(const quint8* data, quint8 startBit, quint8 length, quint8* out)
{
    // Otherwise startBit 0 would give last = -1 / 8 = 0 and one byte written.
    if (length == 0)
        return 0;
    int shift = startBit % 8;
    int remaining = length;
    const int first = startBit / 8;
    const int last = qMin((startBit + length - 1) / 8, 7);
    int count = 0;
    for (int k = first; k <= last; ++k) {
        const int take = qMin(8 - shift, remaining);
        out[count++] = quint8((data[k] >> shift) & ((1u << take) - 1u));
        shift = 0;
        remaining -= take;
    }
    return count;
}
