#pragma once
// The system controller's clock state: time, its source, whether it is synchronised, the
// time zone and the offset from UTC.

#include <QDateTime>
#include <QString>

class QJsonObject;

namespace sysCtrl {
namespace timesync {
namespace data {

// The source of the station's time; also the source codes of the manual time setting.
enum class TimeSources : qint32 { UserSetting = 0, LTE = 1, NTP = 2, Unknown = 3, OCPP = 4 };

class CTimeInformation
{
public:
    QDateTime Time; // ISO 8601 on the wire
    TimeSources TimeSource = TimeSources::Unknown;
    QString TimeSourceString; // as read; the writer derives the text from TimeSource
    bool IsSynchronized = false;
    QString TimeZone; // IANA name
    QString Offset;

    operator QJsonObject const() const;
    // A source outside 0 to 4 keeps the old source and gives false; the rest is taken.
    bool Deserialize(const QJsonObject& json);
    // "UserSetting", "LTE", "NTP", "OCPP"; "UNKNOWN" for 3 and any other value.
    QString SourceToString(TimeSources source) const;
};

} // namespace data
} // namespace timesync
} // namespace sysCtrl
