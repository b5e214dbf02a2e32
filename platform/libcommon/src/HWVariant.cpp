#include "HWVariant.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace HWVariant {

bool isFeatureAvailable(int feature)
{
    if (!qEnvironmentVariableIsSet("STATION_HW_FEATURES"))
        return true;
    const QList<QByteArray> features = qgetenv("STATION_HW_FEATURES").split(',');
    for (const QByteArray& entry : features) {
        bool ok = false;
        if (entry.trimmed().toInt(&ok) == feature && ok)
            return true;
    }
    return false;
}

} // namespace HWVariant
