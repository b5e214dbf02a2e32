// libFuzzer entry: one received frame into the proxy's receive path with a test charge point
// behind the stub. Nothing may crash or throw, and a CALL is answered exactly once, however the
// time-out pass runs after it.

#include "CsmsFixture.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

const char* const kOwnActions[] = {
#define TESSARK_NAME(Name) #Name,
    TESSARK_CP_ACTIONS(TESSARK_NAME)
#undef TESSARK_NAME
};

int answersTo(const std::vector<csmstest::SentFrame>& sent, const QString& id)
{
    int count = 0;
    for (const csmstest::SentFrame& f : sent) {
        const nlohmann::json frame = f.json();
        if ((frame[0] == 3 || frame[0] == 4) && frame[1] == id.toStdString())
            ++count;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The proxy's timer needs the thread's event dispatcher.
    static QCoreApplication app(*argc, *argv);
    // Every frame logs several lines; writing them would dominate the run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the action of one own request waiting under the id "p", so that
    // results reach every response reader.
    const char* action = kOwnActions[data[0] % (sizeof(kOwnActions) / sizeof(kOwnActions[0]))];
    const QByteArray frame(reinterpret_cast<const char*>(data + 1), int(size - 1));

    csmstest::ProxyHarness h;
    ocpp2::OutgoingMessage own;
    own.msgId = QStringLiteral("p");
    own.action = action;
    own.msg = QByteArray("[2,\"p\",\"") + action + "\",{}]";
    h.proxy.TransferMessage(own);
    h.takeSent();

    h.receive(frame);
    h.passAt(1031);

    ocpp::COcppDatagram dgram;
    if (dgram.Deserialize(frame, nullptr, nullptr) && dgram.messageType == ocpp::MessageType::Call) {
        const int answers = answersTo(h.link.sent, dgram.messageId);
        if (answers != 1) {
            std::fprintf(stderr, "CALL %s answered %d times\n", frame.constData(), answers);
            std::abort();
        }
    }
    return 0;
}
