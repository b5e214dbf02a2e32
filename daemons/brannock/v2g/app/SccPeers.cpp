#include "v2g/app/SccPeers.h"

#include "core/store/iDatabase.h"

#include <QDebug>

namespace V2G {

namespace {
constexpr int kShortest = 7;
constexpr int kLongest = 36;
} // namespace

QString formatEvseId(const iDatabase& store, const QString& peid)
{
    const QString koram = store.getKoramId();
    const QString pattern = store.checkFeature(cBranding::V2G_EVSE_ID_Format)
                                ? store.getFeatureValue(cBranding::V2G_EVSE_ID_Format)
                                : QString();
    QString id;
    if (!pattern.isEmpty()) {
        id = pattern;
        // One substitution each; a %2 inside the KORAM identification stays as it is.
        const int first = id.indexOf(QLatin1String("%1"));
        if (first >= 0)
            id.replace(first, 2, koram);
        const int second = id.indexOf(QLatin1String("%2"), first >= 0 ? first + koram.size() : 0);
        if (second >= 0)
            id.replace(second, 2, peid);
    } else {
        id = peid.trimmed().isEmpty() ? koram : peid;
    }
    if (id.size() < kShortest || id.size() > kLongest)
        qWarning() << "[SCC] wrong EVSEID length:" << id.size();
    if (id.size() > kLongest)
        id.truncate(kLongest);
    while (id.size() < kShortest)
        id += QLatin1Char('_');
    return id;
}

} // namespace V2G
