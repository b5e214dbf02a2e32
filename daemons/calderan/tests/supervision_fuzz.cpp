// libFuzzer entry: any bytes as a SPINE datagram text from the supervised energy manager,
// through the link into the supervision features; also handed straight to the answers of the
// station's own requests (heartbeat subscription, state read, manufacturer data). Each input
// moves the manual clock on by a second, so the watchdogs and the station's heartbeat run.
#include "SupervisionRig.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {
calderantest::SupervisionRig* rig = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Every line is still formatted, none is printed.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QCoreApplication app(*argc, *argv);
    rig = new calderantest::SupervisionRig;
    if (!rig->build() || !rig->supervise())
        std::abort();
    rig->db.SetLPCSupport(true);
    rig->peer->sendText(rig->heartbeatText("PT60S"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zez_datagram;
    const std::string text(reinterpret_cast<const char*>(data), size);
    rig->peer->sendText(text);
    // The link works in order: once this read is answered, the input was handled.
    if (!rig->syncPeer())
        std::abort();

    const Datagram datagram = Datagram::fromJson(text);
    if (!datagram.isEmpty()) {
        const zez_spine::DatagramRecord record(datagram, calderantest::kPeerDevice, "ship_1");
        const FeatureAddress server(calderantest::kPeerDevice, {1}, 1);
        rig->heartbeat->handlePendingDatagramResponse(
            record, zez_spine::DatagramMemo(1, CmdData::nodeManagementSubscriptionRequestCall, server));
        rig->heartbeat->handlePendingDatagramResponse(
            record, zez_spine::DatagramMemo(2, CmdData::deviceDiagnosisStateData, server));
        rig->emsClassification->handlePendingDatagramResponse(
            record, zez_spine::DatagramMemo(3, CmdData::deviceClassificationManufacturerData, server));
    }
    rig->clock->advance(1000);
    QCoreApplication::processEvents();
    return 0;
}
