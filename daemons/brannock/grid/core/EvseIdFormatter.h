#pragma once
// The EVSE id the vehicle session hands its ISO 15118-2 transport: the configured id, or the
// device identification, optionally shaped by the brand's template ("%1" identification,
// "%2" configured id), kept within 7 to 36 characters.

#include <QString>

class iDatabase;

struct EvseIdFormatter
{
    explicit EvseIdFormatter(iDatabase& store);

    iDatabase& store;
    bool enabled = false;
    QString evseIdTemplate;
};

QString formatEvseId(const EvseIdFormatter& formatter, const QString& configuredId);
