// The co-processor's texts the store's records read: actual currents, certificate hashes,
// and country entries of the grid regulation.

#include "core/store/CertificateHash.h"
#include "core/store/CountryCfg.h"
#include "core/store/IcanEnergy.h"

#include <QJsonDocument>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {
// Discards each Qt message, so lines logged for malformed input neither slow the run nor fill its
// output.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A static's initializer runs once per process: the first input installs the handler, later
    // ones skip it.
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    (void)silenced;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    if (auto energy = IcanEnergy::create(text))
        (void)energy->phasesInUse();
    (void)V2G::CertificateHash::fromHashesJson(text).toString();
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isObject()) {
        const CountryCfg cfg(doc.object());
        (void)cfg.toJson(1);
        (void)cfg.toJson(2);
        // The update runs on a copy with the raw input as its request, so entry and request are
        // the same bytes.
        CountryCfg updated = cfg;
        (void)updated.updateParam(text.toUtf8(), 3);
    }
    return 0;
}
