#include "auth/AuthorizationTypes.h"

#include <QStringView>

namespace ocpp::type {

// Lookups in the cache and the list compare one tag with every entry: differing ASCII tags
// are told apart at their first difference, without folding whole strings.
bool SameIdentifier(const QString& a, const QString& b)
{
    // Case folding keeps the number of UTF-16 units.
    if (a.size() != b.size())
        return false;
    const QChar* left = a.constData();
    const QChar* right = b.constData();
    for (int i = 0; i < a.size(); ++i) {
        const ushort x = left[i].unicode();
        const ushort y = right[i].unicode();
        if (x == y)
            continue;
        if (x < 0x80 && y < 0x80) {
            const ushort lower = x | 0x20;
            if (lower != (y | 0x20) || lower < 'a' || lower > 'z')
                return false;
            continue;
        }
        return QStringView(a).mid(i).compare(QStringView(b).mid(i), Qt::CaseInsensitive) == 0;
    }
    return true;
}

} // namespace ocpp::type
