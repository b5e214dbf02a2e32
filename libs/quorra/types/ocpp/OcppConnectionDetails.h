#pragma once
// The OCPP connection settings as the system controller, both OCPP daemons and the REST
// daemon exchange them: one JSON object with nine keys. The writer always writes all nine;
// the reader takes every key without a presence check, so a missing or mistyped key reads
// as 0, empty text or false.

#include <QJsonObject>
#include <QString>

#include <optional>

namespace ocpp::data {

struct OcppConnectionDetails
{
    int port = 0;
    QString ServerUrl; // without charge point id, port and credentials
    QString Username;
    QString Password;
    QString CpId;
    QString EvseId;
    QString OcppVersion; // "1.6" or "2.0.1"
    int ResponseTimeoutInterval = 0;
    bool TlsEnabled = false;

    QJsonObject ToJsonObject() const;
    static OcppConnectionDetails FromJsonObject(const QJsonObject& json);
    // Indented JSON document.
    QString ToString() const;
    // Text that is no JSON object gives a record with every field at its default.
    static OcppConnectionDetails FromString(const QString& text);

    // The CSMS URL of these settings: ServerUrl, one "/", CpId, with user name, password
    // and port set into it.
    QString ToCsmsUrl() const;
    // 1 for a plain scheme, otherwise 2 with a password (basic authentication over TLS)
    // and 3 without (client certificate).
    int SecurityProfile() const;

    // Settings from a CSMS URL, starting from `current` (ResponseTimeoutInterval and anything
    // else not carried by the URL are kept). The charge point id is the last path segment,
    // cut before its first "%"; the credentials and port are moved out of the URL. TLS follows
    // the scheme unless `tls` says otherwise; without a port in the URL it gives 443 or 80.
    static OcppConnectionDetails FromCsmsUrl(const QString& csmsUrl, bool ocpp16,
                                             const OcppConnectionDetails& current,
                                             std::optional<bool> tls = std::nullopt);

    bool operator==(const OcppConnectionDetails& other) const;
    bool operator!=(const OcppConnectionDetails& other) const { return !(*this == other); }
};

} // namespace ocpp::data
