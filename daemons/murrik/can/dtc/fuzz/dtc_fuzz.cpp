// The trouble-code daemon's list text, as it arrives with every list change, mirrored onto
// this board's error bits; each written signal must be one of this board's error signals.
#include "dtc/ciCanDtcBitMgr.h"
#include "dtc/ciCanDtcDbus.h"

#include <QCoreApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "murrik_dtc_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;

    // One bridge for the run, as in the daemon; the empty lists below clear it for the next input.
    static ciCanDtcDbus bridge;
    static bool ready = [] {
        QObject::connect(&bridge, &ciCanDtcDbus::sigSendingToICAN, [](ICAN_SIGNAME_TYP s, quint64 v, bool) {
            if (s < 141 || s > 320 || v > 1)
                std::abort();
        });
        bridge.onUpdateDbcVersion(0x3000F, true);
        bridge.initDone();
        return true;
    }();
    (void)ready;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    bridge.changedDtcList(text, true);
    bridge.changedDtcList(text, false);
    bridge.changedDtcList(QStringLiteral(R"({"active_dtcs":[],"passive_dtcs":[]})"), false);
    if (!bridge.ownCodeRecords().empty())
        std::abort();
    return 0;
}
