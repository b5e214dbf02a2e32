#pragma once
// The PnC white lists' records: one vehicle of the individual list (identified by its PCID,
// else by its EVCCID or MAC address) and one group policy of globs on brand, model and PCID.

#include <QDebug>
#include <QJsonObject>
#include <QString>

class CPnCWhiteListEntry
{
public:
    CPnCWhiteListEntry() = default;
    CPnCWhiteListEntry(const QString& brand, const QString& model, const QString& pcid, const QString& evccid,
                       const QString& userDefinedName, const QString& certificateSignature);

    int ID = 0;
    QString Brand;
    QString Model;
    QString Image;
    QString PCID;
    QString EVCCID;
    QString UserDefinedName;
    QString CertificateSignature;
    bool AutoChargeEnabled = true;
    bool valid = false;

    // The same vehicle: equal non-empty PCIDs, failing that equal non-empty EVCCIDs.
    bool operator==(const CPnCWhiteListEntry& other) const;
    bool operator!=(const CPnCWhiteListEntry& other) const { return !(*this == other); }

    QJsonObject toJson() const;
    // Assigns every field (a member of the wrong type gives the field's default); valid when a
    // PCID or an EVCCID was taken.
    bool fromJson(const QJsonObject& json);
    QString toString() const;
    bool fromString(const QString& text);
};

class CPnCGroupPolicy
{
public:
    CPnCGroupPolicy() = default;
    CPnCGroupPolicy(const QString& brandGlob, const QString& modelGlob, const QString& pcidGlob);

    QString BrandGlobParam;
    QString ModelGlobParam;
    QString PCIDGlobParam;
    bool valid = false;

    bool operator==(const CPnCGroupPolicy& other) const;
    bool operator!=(const CPnCGroupPolicy& other) const { return !(*this == other); }

    // Whether the policy admits the vehicle; three empty globs admit nothing.
    bool matches(const CPnCWhiteListEntry& entry) const;

    QJsonObject toJson() const;
    // Valid only when all three keys are present.
    bool fromJson(const QJsonObject& json);
    QString toString() const;
    bool fromString(const QString& text);
};

// Whole-text, case-sensitive match: "*" and "%" any run, "?" one character, "#" one digit;
// backslash, "[" and "]" stand for themselves.
bool globMatch(const QString& glob, const QString& text);

QDebug operator<<(QDebug debug, const CPnCWhiteListEntry& entry);
