#include "core/store/StoreRecords.h"

QString cpStateName(int code)
{
    switch (code) {
    case 0: return QStringLiteral("A1");
    case 1: return QStringLiteral("A2");
    case 2: return QStringLiteral("B1");
    case 3: return QStringLiteral("B2");
    case 4: return QStringLiteral("C1");
    case 5: return QStringLiteral("C2");
    case 6: return QStringLiteral("C3");
    case 7: return QStringLiteral("E");
    case 8: return QStringLiteral("F");
    case 14: return QStringLiteral("Initial value");
    case 15: return QStringLiteral("Error");
    default: return QStringLiteral("Unexpected status value:") + QString::number(code);
    }
}
