#pragma once
// The station's certificates by source, each group a leaf, its sub-CAs and a root CA, kept
// as their PEM and served as the certificates' printed text form. The text forms and the JSON
// are made on the first read after a change, never when a certificate is set: decoding loads
// the TLS library, which an idle daemon does without. Groups only fill (a new leaf chain
// replaces the sub-CAs).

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
    // Called under the store's lock, as every record is.
    QJsonObject json() const;

private:
    struct sGroup
    {
        QString leafChain;
        QString rootCA;
    };
    // The group of a source, or null for a source we do not keep.
    sGroup* group(const QString& source);
    static QJsonObject groupJson(const sGroup& group);

    sGroup m_device;
    sGroup m_ocpp;
    sGroup m_privateEnvironment;
    sGroup m_publicEnvironment;
    mutable QJsonObject m_json;
    mutable bool m_stale = true;
};
