#include "cZezConversionFunctions.h"

#include <QStringList>

namespace {

QString part(const QString& entryId, int index)
{
    const QStringList parts = entryId.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return parts.size() == 2 ? parts.at(index) : QString();
}

} // namespace

QString cZezConversionFunctions::createTruststoreEntryId(const QString& shipId, const QString& ski)
{
    return shipId + QLatin1Char('.') + ski.toLower();
}

QString cZezConversionFunctions::getShipIdFromEntryId(const QString& entryId) { return part(entryId, 0); }

QString cZezConversionFunctions::getSkiFromEntryId(const QString& entryId) { return part(entryId, 1); }
