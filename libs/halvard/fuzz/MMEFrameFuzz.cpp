// The management-message parser over any bytes: a parsed frame is read through every accessor
// and serialised again into a buffer of exactly its length, so an overrun shows.
#include "halvard/MMEFrame.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MMEFrame* raw = nullptr;
    if (!MMEFrame::CreateFromBuffer(&raw, data, size))
        return raw == nullptr ? 0 : (__builtin_trap(), 0);
    std::unique_ptr<MMEFrame> frame(raw);
    const uint32_t length = frame->GetLength();
    if (length > size)
        __builtin_trap();
    MMEFrame::Params id;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; frame->GetParameterByIndex(i, id, bytes); ++i)
        (void)MMEFrame::GetSymbolicValue(id, bytes.empty() ? 0 : bytes[0]);
    for (size_t g = 0; g < 300; ++g)
        (void)frame->GetAAG(g);
    for (size_t e = 0; e < 64; ++e)
        frame->SetAmpMapEntry(e, frame->GetAmpMapEntry(e));
    std::vector<uint8_t> out(length);
    if (!frame->SerializeToBuffer(out.data(), out.size()))
        __builtin_trap();
    return 0;
}
