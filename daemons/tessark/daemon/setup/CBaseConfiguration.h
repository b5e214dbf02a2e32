#pragma once
// The product setup of the daemon: the station's identity (model, vendor, serial number,
// firmware version, charge point id, EVSE id), the default CSMS connection and the metering
// variant. CProductSetup holds and reads it; CFileBasedSetup loads it from "ocpp.config".

#include "clients/branding/cBranding.h"

#include <QPointer>
#include <QString>

#include <string>

class CProductSetup
{
public:
    // The brand decides the vendor when the setup names none, and whether TLS is the default.
    explicit CProductSetup(QPointer<cBranding> brand = cBranding::instance());
    virtual ~CProductSetup() = default;

    virtual bool IsValid() const;
    // Back to the built-in values; the connection URI and the meter flags stay.
    virtual void ResetToDefaults();
    // Compact JSON; the credentials only when both are set.
    virtual void Serialize(std::string& out) const;
    // Takes the keys present with their JSON type; see the file format in CBaseConfiguration.cpp.
    virtual bool Deserialize(const std::string& text);

    virtual int GetPort() const;
    virtual std::string GetServerUrl() const;
    virtual std::string GetConnectionUri() const;
    virtual std::string GetCpModel() const;
    virtual std::string GetCpVendor() const;
    virtual std::string GetCpSerialNumber() const;
    virtual std::string GetCpId() const;
    virtual std::string GetFirmwareVersion() const;
    virtual std::string GetUsername() const;
    virtual std::string GetPassword() const;
    virtual std::string GetEvseId() const;
    virtual bool UseExternalEM() const;
    virtual bool RequireEichrechtEM() const;
    virtual int GetSecurityProfile() const;
    virtual void SetRequireEichrechtEM(bool value);
    virtual void SetUseExternalEM(bool value);

    bool UseTLS() const { return m_useTls; }

    void SetValid(bool value) { m_valid = value; }
    void SetPort(int value) { m_port = value; }
    void SetServerUrl(const QString& value) { m_serverUrl = value; }
    void SetConnectionUri(const QString& value) { m_connectionUri = value; }
    void SetCpModel(const QString& value) { m_model = value; }
    void SetCpVendor(const QString& value) { m_vendor = value; }
    void SetCpSerialNumber(const QString& value) { m_serialNumber = value; }
    void SetCpId(const QString& value) { m_cpId = value; }
    void SetFirmwareVersion(const QString& value) { m_firmwareVersion = value; }
    void SetUsername(const QString& value) { m_username = value; }
    void SetPassword(const QString& value) { m_password = value; }
    void SetSecurityProfile(int value) { m_securityProfile = value; }
    void SetUseTLS(bool value) { m_useTls = value; }
    void SetEvseId(const QString& value) { m_evseId = value; }

protected:
    QPointer<cBranding> brand() const { return m_brand; }

private:
    void patchPortIntoUrl();

    bool m_valid = false;
    int m_port = 9000;
    QString m_serverUrl = QStringLiteral("localhost");
    QString m_connectionUri;
    QString m_model;
    QString m_vendor;
    QString m_serialNumber;
    QString m_cpId;
    QString m_firmwareVersion;
    QString m_username;
    QString m_password;
    bool m_useExternalEM = false;
    bool m_requireEichrechtEM = false;
    int m_securityProfile = 1;
    bool m_useTls = false;
    QString m_evseId;
    QPointer<cBranding> m_brand;
};

class CFileBasedSetup : public CProductSetup
{
public:
    using CProductSetup::CProductSetup;

    // Where the daemon keeps its setup file, inside the station root.
    static QString DefaultPath();

    // Reads the file whole into Deserialize; on any failure the defaults are back.
    virtual bool LoadFromFile(const QString& path);
};
