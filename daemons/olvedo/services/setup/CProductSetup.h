#pragma once
// The product setup of the OCPP 1.6 daemon: the charge point's identity and its default link
// to the CSMS, with defaults and the setup file's JSON form. Texts are held as Unicode and
// handed out as UTF-8 byte strings.

#include <QString>

#include <string>

class CProductSetup
{
public:
    CProductSetup() = default;
    virtual ~CProductSetup() = default;

    virtual bool isValid() const { return m_valid; }
    // Back to the defaults; the connection URI, ICCID and IMSI stay.
    virtual void reset();
    // The compact JSON text of the record (no URI, part number, aux flag, SIM values).
    virtual void Serialize(std::string& out) const;
    // True when the text was a non-empty object with acceptable values; fields read before a
    // faulty one keep their new values.
    virtual bool Deserialize(const std::string& text);

    virtual int32_t getPort() const { return m_port; }
    virtual std::string getServerUrl() const { return m_serverUrl.toStdString(); }
    virtual std::string getConnectionUri() const { return m_connectionUri.toStdString(); }
    virtual std::string getCpModel() const { return m_cpModel.toStdString(); }
    virtual std::string getCpVendor() const { return m_cpVendor.toStdString(); }
    virtual std::string getCpSerialNumber() const { return m_cpSerialNumber.toStdString(); }
    virtual std::string getCpId() const { return m_cpId.toStdString(); }
    virtual std::string getFirmwareVersion() const { return m_firmwareVersion.toStdString(); }
    virtual std::string getCustomerPartNumber() const { return m_customerPartNumber.toStdString(); }
    virtual std::string getIccid() const { return m_iccid.toStdString(); }
    virtual std::string getImsi() const { return m_imsi.toStdString(); }
    virtual std::string getUsername() const { return m_username.toStdString(); }
    virtual std::string getPassword() const { return m_password.toStdString(); }
    virtual std::string getEvseId() const { return m_evseId.toStdString(); }
    virtual std::string getOcppVersion() const { return m_ocppVersion.toStdString(); }
    virtual bool getUseExternalEM() const { return m_useExternalEM; }
    virtual bool getRequireEichrechtEM() const { return m_requireEichrechtEM; }
    virtual bool getAuxFlag() const { return m_auxFlag; }
    virtual void setRequireEichrechtEM(bool value) { m_requireEichrechtEM = value; }
    virtual void setUseExternalEM(bool value) { m_useExternalEM = value; }

    void setPort(int32_t value) { m_port = value; }
    void setServerUrl(const QString& value) { m_serverUrl = value; }
    void setConnectionUri(const QString& value) { m_connectionUri = value; }
    void setCpModel(const QString& value) { m_cpModel = value; }
    void setCpVendor(const QString& value) { m_cpVendor = value; }
    void setCpSerialNumber(const QString& value) { m_cpSerialNumber = value; }
    void setCpId(const QString& value) { m_cpId = value; }
    void setFirmwareVersion(const QString& value) { m_firmwareVersion = value; }
    void setUsername(const QString& value) { m_username = value; }
    void setPassword(const QString& value) { m_password = value; }
    void setCustomerPartNumber(const QString& value) { m_customerPartNumber = value; }
    void setAuxFlag(bool value) { m_auxFlag = value; }
    void setIccid(const QString& value) { m_iccid = value; }
    void setImsi(const QString& value) { m_imsi = value; }
    void setEvseId(const QString& value) { m_evseId = value; }
    void setOcppVersion(const QString& value) { m_ocppVersion = value; }
    void setValid(bool value) { m_valid = value; }

    // The connection URI with any user information taken out, for log lines.
    QString connectionUriForLog() const;

private:
    bool m_valid = false;
    int32_t m_port = 9000;
    QString m_serverUrl = QStringLiteral("localhost");
    QString m_connectionUri;
    QString m_cpModel;
    QString m_cpVendor;
    QString m_cpSerialNumber;
    QString m_cpId;
    QString m_firmwareVersion;
    QString m_username;
    QString m_password;
    bool m_useExternalEM = false;
    bool m_requireEichrechtEM = false;
    QString m_customerPartNumber = QStringLiteral("0");
    bool m_auxFlag = false;
    QString m_iccid;
    QString m_imsi;
    QString m_evseId;
    QString m_ocppVersion;
};

// A product setup filled from a JSON file.
class CFileBasedSetup : public CProductSetup
{
public:
    // Reads the whole file into Deserialize; false (with a warning) when the path is empty, the
    // file cannot be read, or Deserialize refuses it.
    virtual bool readConfigFile(const QString& path);
};
