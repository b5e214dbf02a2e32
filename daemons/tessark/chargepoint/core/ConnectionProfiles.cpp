/*
 * Each function works from its arguments alone, so the caller holds the list, the active profile
 * and the attempt count between calls.
 */
#include "core/ConnectionProfiles.h"

namespace chargepoint {

QList<int> RepairPriority(QList<int> priority, const QList<int>& configured, const QList<bool>& taken)
{
    if (!priority.contains(1))
        priority.prepend(1);
    // Profile 1 gets no exemption here: list {2}, configured {1, 2}, taken {false, true} becomes
    // {1, 2}, then {2}. An id past the end of `taken` counts as not stored.
    for (int i = 0; i < configured.size(); ++i) {
        const int id = configured[i];
        if (i < taken.size() && taken[i]) {
            if (!priority.contains(id))
                priority.append(id);
        } else {
            priority.removeAll(id);
        }
    }
    for (int id : {2, 3})
        if (!configured.contains(id))
            priority.removeAll(id);
    return priority;
}

bool ShouldSwitchProfile(const SwitchConditions& c)
{
    // The comparison is strict: with 3 attempts allowed, the fourth failure switches.
    return c.attemptsAllowed > 0 && !c.connected && c.failedAttempts > c.attemptsAllowed && c.priorityCount > 1
           && c.switchingSetting;
}

int NextProfile(const QList<int>& priority, int active)
{
    if (priority.isEmpty())
        return 0;
    const int index = priority.indexOf(active);
    if (index < 0)
        return priority.first();
    return index == 0 ? priority.last() : priority[index - 1];
}

UrlCredentials SplitCredentials(const QString& urlText)
{
    UrlCredentials out;
    out.bare = QUrl(urlText);
    out.user = out.bare.userName();
    out.password = out.bare.password();
    out.bare.setUserInfo(QString());
    return out;
}

QString StationIdOf(const QUrl& url)
{
    const QString path = url.path();
    // Without a slash lastIndexOf gives -1, so the whole path is returned; a trailing slash gives
    // an empty string.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace chargepoint
