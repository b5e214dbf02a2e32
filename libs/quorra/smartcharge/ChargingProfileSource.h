#pragma once
// The base of every protocol's charging-profile source: the hand-over of one profile or one
// clear request to the SECC daemon is the same for all; converting the protocol's records is
// the derived source's part. moc cannot handle templates, so the signals sit in a plain
// QObject below the template.

#include "smartcharge/SeccProfileLink.h"
#include "smartcharge/ScheduleValidator.h"
#include "smartcharge/SmartChargingTypes.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <exception>

class SccDbusInterface;

namespace libsmartcharge {

class ChargingProfileSourceSignals : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void newProfileAdded(const QString& profile);
    void profilesCleared(const QString& profileIdList);
};

// Logs why a profile could not be written as text.
void logProfileTextFailure(const char* operation, const std::exception& error);

template <typename Profile, typename ClearRequest>
class ChargingProfileSource : public ChargingProfileSourceSignals
{
public:
    using ChargingProfileSourceSignals::ChargingProfileSourceSignals;

    // True when the SECC daemon cleared profiles matching the request.
    virtual bool ClearProfile(const ClearRequest& request, SccDbusInterface* secc)
    {
        if (!seccprofiles::isUsable(secc)) {
            qInfo("[ClearProfile] V2G dbus is not valid");
            return false;
        }
        ChargingProfile filter;
        if (!ConvertClearRequest(request, filter))
            return false;
        QString text;
        if (!toText(filter, text, "ClearProfile"))
            return false;
        return seccprofiles::clearChargingProfiles(*secc, text, GetSourceNumber());
    }

    // True when the SECC daemon took the profile into its stack; the EVSE it was set on goes
    // with it (-1 when the protocol does not tell).
    virtual bool AddProfile(const Profile& profile, const QDateTime& now, SccDbusInterface* secc, int evseId = -1)
    {
        if (!seccprofiles::isUsable(secc)) {
            qInfo("[AddProfile] V2G dbus is not valid");
            return false;
        }
        ChargingProfile converted;
        if (!AcceptsProfile(profile))
            return false;
        if (!ConvertProfile(profile, converted))
            return false;
        converted.evseId = evseId;
        if (!ScheduleValidator(converted).ValidateChargingScheule(now.toUTC()))
            return false;
        QString text;
        if (!toText(converted, text, "AddProfile"))
            return false;
        return seccprofiles::addChargingProfile(*secc, text, GetSourceNumber());
    }

    virtual bool ConvertProfile(const Profile& profile, ChargingProfile& out) = 0;
    virtual bool ConvertClearRequest(const ClearRequest& request, ChargingProfile& filter) = 0;
    virtual int GetSourceNumber() const = 0;
    virtual bool AcceptsProfile(const Profile& profile) const = 0;

private:
    // The library writes its text through the JSON library, which may throw.
    static bool toText(const ChargingProfile& profile, QString& text, const char* operation)
    {
        try {
            text = QString(profile);
            return true;
        } catch (const std::exception& error) {
            logProfileTextFailure(operation, error);
            return false;
        }
    }
};

} // namespace libsmartcharge
