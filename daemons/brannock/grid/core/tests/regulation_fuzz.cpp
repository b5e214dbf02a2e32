// Any bytes as an update request (external names) and as the persisted record, applied to
// the Austrian record of the country table. A rejected text may leave keys applied, but every
// adjustable value stays inside its range, and an accepted record reads back equal from the
// persistency form it would be stored in.

#include "core/store/CountryCfg.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void fail(const char* what)
{
    std::fprintf(stderr, "grid regulation: %s\n", what);
    std::abort();
}

CountryCfg austria()
{
    QFile file(QStringLiteral(GRID_REGULATION_TABLE));
    if (!file.open(QIODevice::ReadOnly))
        fail("country table missing");
    const QJsonObject entry =
        QJsonDocument::fromJson(file.readAll()).object().value("countries").toObject().value("AT").toObject();
    CountryCfg cfg(entry);
    if (!cfg.isValid() || !cfg.supervision.isEnabled() || !cfg.rampUp.isEnabled())
        fail("country table unreadable");
    return cfg;
}

void checkRanges(const CountryCfg& cfg)
{
    for (const char* name : {"UndervoltageDTCThreshold", "UndervoltageDTCMeasurementTime", "Delaytime"}) {
        const GridRegulationParameter* p = cfg.supervision.parameter(name);
        if (!p)
            p = cfg.rampUp.parameter(name);
        if (!p || p->value < p->min || p->value > p->max)
            fail("an adjustable value left its range");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const CountryCfg base = [] {
        qInstallMessageHandler(quiet);
        return austria();
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (int mode : {2, 3}) {
        CountryCfg cfg = base;
        const bool accepted = cfg.updateParam(bytes, mode);
        checkRanges(cfg);
        if (QJsonDocument::fromJson(cfg.toJson(1)).object().size() != 3)
            fail("the external form lost a parameter");
        if (!accepted)
            continue;
        const QByteArray persisted = cfg.toJson(2);
        CountryCfg reread = base;
        if (!reread.updateParam(persisted, 2) || reread.toJson(2) != persisted || reread.toJson(1) != cfg.toJson(1))
            fail("an accepted record does not read back from its persistency form");
    }
    return 0;
}
