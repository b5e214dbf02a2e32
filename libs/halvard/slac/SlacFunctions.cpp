// The application's SLAC functions that need no handler state.
#include "halvard/CryptoFunctions.h"
#include "halvard/MMEFrame.h"

#include <algorithm>
#include <array>

bool SCC_SLAC_CalculateNidFromNmk(const std::vector<uint8_t>& nmk, uint8_t nmkLength, std::vector<uint8_t>& nid,
                                  uint8_t nidLength)
{
    constexpr size_t kNmk = 16, kNid = 7;
    auto fail = [&nid] {
        if (nid.size() < kNid)
            nid.resize(kNid);
        std::fill(nid.begin(), nid.begin() + kNid, 0);
        return false;
    };
    if (nmkLength != kNmk || nidLength != kNid || nmk.size() < kNmk)
        return fail();
    std::array<uint8_t, 32> h{};
    esl_WorkSpaceSHA256 workspace{};
    const uint8_t* input = nmk.data();
    uint32_t inputLength = kNmk;
    for (int round = 0; round < 5; ++round) {
        if (esl_initWorkSpaceHeader(&workspace, sizeof workspace, nullptr) != ESL_ERC_NO_ERROR
            || esl_initSHA256(&workspace) != ESL_ERC_NO_ERROR
            || esl_updateSHA256(&workspace, inputLength, input) != ESL_ERC_NO_ERROR
            || esl_finalizeSHA256(&workspace, h.data()) != ESL_ERC_NO_ERROR)
            return fail();
        input = h.data();
        inputLength = uint32_t(h.size());
    }
    h[6] = uint8_t(h[6] >> 4);
    if (nid.size() < kNid)
        nid.resize(kNid);
    std::copy(h.begin(), h.begin() + kNid, nid.begin());
    return true;
}
