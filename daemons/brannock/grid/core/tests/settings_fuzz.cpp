// Any bytes into the record's readers: the grid-configuration, settings and MQTT texts, and
// the same bytes as objects. A failed read must leave the record as it was; a grid
// configuration that was read must read back equal from its own text.

#include "WideLimits.h"

#include "grid/core/cGridSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

using V2G::GridSettings::cGridSettings;

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

cGridSettings wideRecord()
{
    cGridSettings record;
    record.DeserializeFromGridConfigString(wideGridConfiguration(1000000));
    return record;
}

void fail(const char* what)
{
    std::fprintf(stderr, "grid settings: %s\n", what);
    std::abort();
}

template <class Read> void check(const cGridSettings& base, Read read)
{
    cGridSettings record = base;
    if (!read(record) && record != base)
        fail("a failed read changed the record");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool installed = (qInstallMessageHandler(quiet), true);
    (void)installed;
    static const cGridSettings base = wideRecord();

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QJsonObject json = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), int(size))).object();

    check(base, [&](cGridSettings& r) {
        if (!r.DeserializeFromGridConfigString(text))
            return false;
        cGridSettings again;
        if (!again.DeserializeFromGridConfigString(r.SerializeToGridConfigString()) || again != r)
            fail("grid configuration does not read back equal");
        return true;
    });
    check(base, [&](cGridSettings& r) { return r.DeserializeFromGridConfigJSONObject(json); });
    check(base, [&](cGridSettings& r) { return r.DeserializeFromString(text); });
    check(base, [&](cGridSettings& r) { return r.DeserializeFromJSONObject(json); });
    check(base, [&](cGridSettings& r) {
        bool changed = false;
        const bool ok = r.DeserializeFromMQTTString(text, changed);
        if (ok && changed == (r == base))
            fail("change flag disagrees with the record");
        return ok;
    });
    return 0;
}
