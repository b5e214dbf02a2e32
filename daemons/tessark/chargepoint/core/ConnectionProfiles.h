#pragma once
// The choice of the CSMS connection profile: the priority list repaired against the profiles
// the hub holds, the profile a run of failed attempts switches to, and the credentials a CSMS
// URL may carry.

#include <QList>
#include <QString>
#include <QUrl>

namespace chargepoint {

// The priority list after start: profile 1 in front when missing; each configured id is kept
// (appended when new) if the hub took it and removed if not; 2 and 3 go when not configured.
// `configured` is in ascending order, `taken[i]` whether the hub stored configured[i].
QList<int> RepairPriority(QList<int> priority, const QList<int>& configured, const QList<bool>& taken);

// All must hold for a switch to the next profile.
struct SwitchConditions
{
    int attemptsAllowed = 0; // NetworkProfileConnectionAttempts
    bool connected = false;
    int failedAttempts = 0;
    int priorityCount = 0;
    bool switchingSetting = false; // setting 12 present and 1
};
bool ShouldSwitchProfile(const SwitchConditions& c);

// The entry before the active one; the last when the active one is first; the first when the
// active one is not listed. 0 for an empty list.
int NextProfile(const QList<int>& priority, int active);

// A CSMS URL split into the credentials it carries and the URL without them.
struct UrlCredentials
{
    QUrl bare;
    QString user;
    QString password;
};
UrlCredentials SplitCredentials(const QString& urlText);

// The station identity the log shows: the last path segment of the URL.
QString StationIdOf(const QUrl& url);

} // namespace chargepoint
