#pragma once
// What the energy manager needs at start, as the system controller publishes it.

#include <QJsonObject>
#include <QString>
#include <QtCore/qobjectdefs.h>

namespace sysCtrl {
namespace data {
Q_NAMESPACE

enum class CemStartInformationErrorCode : int {
    NoError = 0,
    CountryMissing = 1,
    DeviceIdMissing = 2,
    MaxAsyLimitMissing = 3,
    OtherError = 4
};
Q_ENUM_NS(CemStartInformationErrorCode)

class CCemStartInformation
{
public:
    // Keeps the keys read before a missing one; the limit's set mark is left as it was.
    CemStartInformationErrorCode FromJSON(const QJsonObject& json);
    // Writes the limit only when it was set by setMaxAsyLimit; keeps a copy of the object.
    QJsonObject ToJSON();
    // The object of the last ToJSON, indented; "{}" before the first.
    QString getInformationsAsString() const;

    QString getSelectedCountry() const { return m_country; }
    QString getDeviceId() const { return m_deviceId; }
    void setSelectedCountry(QString country) { m_country = std::move(country); }
    void setDeviceId(QString deviceId) { m_deviceId = std::move(deviceId); }
    void setMaxAsyLimit(double limit);
    double getDeviceMaxAsyLimit() const { return m_maxAsyLimit; }
    void resetMaxAsyLimit();
    CemStartInformationErrorCode isValid() const;

private:
    QJsonObject m_json;
    QString m_country;
    QString m_deviceId;
    double m_maxAsyLimit = 0.0;
    bool m_maxAsyLimitSet = false;
};

} // namespace data
} // namespace sysCtrl
