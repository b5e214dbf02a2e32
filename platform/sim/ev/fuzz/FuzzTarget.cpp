// Everything evsim reads from the network: the first byte picks the SDP response parser, the
// session fed with V2GTP frames from the start or from a successful handshake on, or the
// response decoder alone.

#include "EvSession.h"
#include "V2gtp.h"

#include "norrow/Exi.h"
#include "norrow/ExiSap.h"

#include <cstddef>
#include <cstdint>

using namespace evsim;

namespace {

// A positive handshake answer that names kSchemaId, the one schema encodeAppProtocolReq offers, so
// that the session can go on to the messages after it.
Bytes handshakeOk()
{
    Exi_SAP_supportedAppProtocolResType res{};
    res.ResponseCode = EXI_SAP_RESPONSE_OK_SUCCESSFUL_NEGOTIATION;
    res.SchemaID = kSchemaId;
    res.SchemaIDFlag = 1;
    Bytes out(64);
    Exi_EncodeWorkspaceType ws;
    Exi_InitEncodeWorkspace(&ws, &res, out.data(), uint16_t(out.size()), 0);
    ws.RootElementId = EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID;
    Exi_Encode(&ws);
    Exi_FinalizeExiStream(&ws);
    out.resize(ws.EncodedLength);
    return out;
}

void session(const uint8_t* data, size_t size, bool skipHandshake)
{
    EvConfig config;
    config.evccId = Bytes(6, 0x02);
    config.chargeSeconds = 1;
    CEvSession s(config);
    int64_t now = 0;
    const auto drive = [&](Output out) {
        // The answer to a pilot change can ask for the next one, so they are chained. The cap of
        // four keeps a session that goes on asking from hanging the run.
        for (int i = 0; out.pilot != 0 && i < 4; ++i)
            out = s.pilotDone(i == 0 || (data[0] & 1), "hook", now);
    };
    drive(s.start(now));
    if (skipHandshake) {
        static const Bytes ok = handshakeOk();
        drive(s.received(ok.data(), ok.size(), now));
    }
    CV2gtpReader reader;
    std::vector<V2gtpMessage> messages;
    std::string why;
    // Two chunks, so that reassembly across reads is exercised.
    const size_t half = size / 2;
    reader.feed(data, half, &messages, &why);
    reader.feed(data + half, size - half, &messages, &why);
    for (const V2gtpMessage& m : messages) {
        // Time is simulated and moves 1110 per message, with a tick after each, so that the
        // session's timers get their turn: three messages end at 3330.
        now += 10;
        drive(s.received(m.payload.data(), m.payload.size(), now));
        now += 1100;
        drive(s.tick(now));
    }
    drive(s.stop("fuzz", now));
    drive(s.tick(now + 100000));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The selector byte is cut off before the rest is used: 6 gives mode 2, the session after a
    // handshake, and 7 gives mode 3, the decoder.
    const uint8_t mode = data[0] % 4;
    ++data;
    --size;
    switch (mode) {
    case 0: {
        SdpAnswer answer;
        std::string why;
        parseSdpResponse(data, size, &answer, &why);
        break;
    }
    case 1:
    case 2:
        session(data, size, mode == 2);
        break;
    default: {
        Response r;
        std::string why;
        // The same bytes go through both schema sets. r can be used twice because decodeResponse
        // resets it first.
        decodeResponse(data, size, false, &r, &why);
        decodeResponse(data, size, true, &r, &why);
        break;
    }
    }
    return 0;
}
