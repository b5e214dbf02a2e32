#pragma once
// The station's certificates by source, each group a leaf, its sub-CAs and a root CA, kept
// as the certificates' printed text form. The text forms and the JSON are made once, when a
// certificate is set, never per read; groups only fill (a new leaf chain replaces the sub-CAs).

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class cSystemCertificates : public QObject
{
    Q_OBJECT
public:
    void setRootCertificate(const QString& source, const QString& pem);
    void setLeafCertificate(const QString& source, const QString& pem);
    cSystemCertificates();
    QJsonObject json() const { return m_json; }

private:
    struct sGroup
    {
        QJsonObject leaf;
        QJsonArray subCAs;
        QJsonObject rootCA;
    };
    // The group of a source, or null for a source we do not keep.
    sGroup* group(const QString& source);
    void rebuildJson();

    sGroup m_device;
    sGroup m_ocpp;
    sGroup m_privateEnvironment;
    sGroup m_publicEnvironment;
    QJsonObject m_json;
};
