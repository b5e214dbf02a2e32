/*
 * Takes the feature switch and the template once, in the constructor, but asks the store for the
 * identification whenever an id needs it. The store is held by reference and must outlive the
 * formatter.
 */
#include "grid/core/EvseIdFormatter.h"

#include "core/store/iDatabase.h"

#include <QDebug>

namespace {
constexpr int MinLength = 7;
constexpr int MaxLength = 36;
} // namespace

// The header declares enabled before evseIdTemplate, so it is already set when the template is
// chosen.
EvseIdFormatter::EvseIdFormatter(iDatabase& database)
    : store(database)
    , enabled(database.checkFeature(cBranding::V2G_EVSE_ID_Format))
    , evseIdTemplate(enabled ? database.getFeatureValue(cBranding::V2G_EVSE_ID_Format) : QString())
{
}

QString formatEvseId(const EvseIdFormatter& formatter, const QString& configuredId)
{
    // The configured id is used as given, only a blank one counts as missing.
    const QString id = configuredId.trimmed().isEmpty() ? QString() : configuredId;
    QString result;
    if (!formatter.evseIdTemplate.isEmpty() && formatter.enabled) {
        result = formatter.evseIdTemplate;
        result.replace(QLatin1String("%1"), formatter.store.getKoramId());
        result.replace(QLatin1String("%2"), id);
    } else {
        result = id.isEmpty() ? formatter.store.getKoramId() : id;
    }
    // Logs the length before correction: 40 characters are reported as 40 and returned as 36, "AB"
    // as 2 and returned as "AB_____".
    if (result.size() < MinLength || result.size() > MaxLength)
        qWarning().noquote() << "[SCC] wrong EVSEID length:" << result.size();
    if (result.size() > MaxLength)
        result.truncate(MaxLength);
    if (result.size() < MinLength)
        result = result.leftJustified(MinLength, QLatin1Char('_'));
    return result;
}
