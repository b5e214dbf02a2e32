#pragma once
// The SECC daemon's profile lists (EMS, CSO, local) mirrored as OCPP 2.0.1 records, for
// GetChargingProfiles reports and the limit on the number of profiles.

#include "messages/SmartCharging.h"
#include "smartcharge/SmartChargingTypes.h"

#include <QList>
#include <QObject>
#include <QString>

#include <vector>

class GetProfileHandler : public QObject
{
    Q_OBJECT
public:
    explicit GetProfileHandler(QObject* parent = nullptr);

    // The list of a charging-limit source number (0 EMS, 3 CSO, 1 local); empty for others.
    QList<ocpp2::type::ChargingProfile> GetProfiles(int source) const;
    // The same list as the SECC daemon's records, in the same order, with the EVSE each
    // profile was set on.
    std::vector<libsmartcharge::ChargingProfile> HeldProfiles(int source) const;
    // Whether the source's list holds the profile: by id, else by stack level and/or purpose.
    bool ContainsProfile(const ocpp2::type::ChargingProfile& profile, int source) const;
    int ProfileCount() const;

    // The library's profile as the OCPP 2.0.1 record; false when a value has no OCPP 2.0.1
    // form (the record then holds what could be carried).
    static bool ToOcpp2(const libsmartcharge::ChargingProfile& in, ocpp2::type::ChargingProfile& out);

Q_SIGNALS:
    void profileCountChanged(int count);

public Q_SLOTS:
    void onEMSProfilesUpdated(const QString& serializedProfiles);
    void onCSOProfilesUpdated(const QString& serializedProfiles);
    void onLocalProfilesUpdated(const QString& serializedProfiles);

private:
    struct List
    {
        QList<ocpp2::type::ChargingProfile> records;
        std::vector<libsmartcharge::ChargingProfile> held;
    };
    const List* listOf(int source) const;
    void update(List& list, const QString& text, const char* word);

    List m_ems;
    List m_cso;
    List m_local;
};
