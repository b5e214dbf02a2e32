#include "types/sysctrl/UpdateRecords.h"

#include "libCommon/IsoDateTime.h"
#include "types/JsonChecks.h"

#include <QDebug>
#include <QJsonObject>

namespace sysCtrl {
namespace update {
namespace data {

using quorra::json::hasTypes;
using Type = QJsonValue::Type;

namespace {
constexpr int kMaxDownloadSource = int(DownloadSource::__MAX_DOWNLOAD_SOURCES) - 1;
constexpr int kMaxHistoryState = 15;
constexpr int kMaxProgressState = 14;

bool inRange(int value, int last)
{
    return value >= 0 && value <= last;
}
} // namespace

CUpdateFilesInfo::operator QJsonObject const() const
{
    return QJsonObject{{QLatin1String("DownloadTime"), DownloadTime.toString(Qt::ISODate)},
                       {QLatin1String("DownloadSource"), DownloadSource},
                       {QLatin1String("PathToFiles"), PathToFiles},
                       {QLatin1String("Version"), Version},
                       {QLatin1String("BuildTag"), BuildTag},
                       {QLatin1String("ReleaseNotes"), ReleaseNotes},
                       {QLatin1String("backwardsCompatible"), backwardsCompatible}};
}

bool CUpdateFilesInfo::Deserialize(const QJsonObject& json)
{
    if (!hasTypes(json, {{"DownloadTime", Type::String},
                         {"DownloadSource", Type::Double},
                         {"PathToFiles", Type::String},
                         {"Version", Type::String},
                         {"BuildTag", Type::String},
                         {"ReleaseNotes", Type::String},
                         {"backwardsCompatible", Type::Double}}))
        return false;

    DownloadTime = libCommon::fromIsoDateTime(json.value(QLatin1String("DownloadTime")).toString());
    PathToFiles = json.value(QLatin1String("PathToFiles")).toString();
    Version = json.value(QLatin1String("Version")).toString();
    BuildTag = json.value(QLatin1String("BuildTag")).toString();
    ReleaseNotes = json.value(QLatin1String("ReleaseNotes")).toString();
    backwardsCompatible = json.value(QLatin1String("backwardsCompatible")).toInt(0);

    const int source = json.value(QLatin1String("DownloadSource")).toInt(-1);
    if (!inRange(source, kMaxDownloadSource))
        return false;
    DownloadSource = source;
    return true;
}

CUpdateHistoryEntry::operator QJsonObject const() const
{
    return QJsonObject{{QLatin1String("Time"), Time.toString(Qt::TextDate)},
                       {QLatin1String("UpdateSource"), UpdateSource},
                       {QLatin1String("Version"), Version},
                       {QLatin1String("BuildTag"), BuildTag},
                       {QLatin1String("ReleaseNotes"), ReleaseNotes},
                       {QLatin1String("ID"), ID},
                       {QLatin1String("State"), State},
                       {QLatin1String("OnGoing"), OnGoing ? 1 : 0},
                       {QLatin1String("IsPWRFlashingRetry"), IsPWRFlashingRetry ? 1 : 0},
                       {QLatin1String("IsRollBack"), IsRollBack ? 1 : 0},
                       {QLatin1String("LastError"),
                        QJsonObject{{QLatin1String("dtc"), LastError.dtc},
                                    {QLatin1String("ErrorMsg"), LastError.ErrorMsg}}}};
}

bool CUpdateHistoryEntry::Deserialize(const QJsonObject& json)
{
    if (!hasTypes(json, {{"Time", Type::String},
                         {"UpdateSource", Type::Double},
                         {"Version", Type::String},
                         {"BuildTag", Type::String},
                         {"ReleaseNotes", Type::String},
                         {"ID", Type::Double},
                         {"State", Type::Double},
                         {"OnGoing", Type::Double},
                         {"IsPWRFlashingRetry", Type::Double},
                         {"IsRollBack", Type::Double}})) {
        qWarning() << "[CUpdateHistoryEntry] Not all params in UpdateHistoryEntry";
        return false;
    }

    Time = QDateTime::fromString(json.value(QLatin1String("Time")).toString(), Qt::TextDate);
    ID = json.value(QLatin1String("ID")).toInt(0);
    OnGoing = json.value(QLatin1String("OnGoing")).toInt(0) != 0;
    Version = json.value(QLatin1String("Version")).toString();
    BuildTag = json.value(QLatin1String("BuildTag")).toString();
    ReleaseNotes = json.value(QLatin1String("ReleaseNotes")).toString();
    IsPWRFlashingRetry = json.value(QLatin1String("IsPWRFlashingRetry")).toInt(0) != 0;
    IsRollBack = json.value(QLatin1String("IsRollBack")).toInt(0) != 0;

    bool result = true;
    const int source = json.value(QLatin1String("UpdateSource")).toInt(-1);
    if (inRange(source, kMaxDownloadSource)) {
        UpdateSource = source;
    } else {
        qWarning() << "[CUpdateHistoryEntry] Could not convert UpdateSource in UpdateHistoryEntry";
        result = false;
    }
    const int state = json.value(QLatin1String("State")).toInt(-1);
    if (inRange(state, kMaxHistoryState)) {
        State = state;
    } else {
        qWarning() << "[CUpdateHistoryEntry] Could not convert UpdateState in UpdateHistoryEntry";
        result = false;
    }

    const QJsonValue lastError = json.value(QLatin1String("LastError"));
    if (lastError.isObject()) {
        const QJsonObject error = lastError.toObject();
        LastError.dtc = error.value(QLatin1String("dtc")).toInt(0);
        LastError.ErrorMsg = error.value(QLatin1String("ErrorMsg")).toString();
    }
    return result;
}

void CUpdateHistoryEntry::clear()
{
    const LastErrorInfo lastError = LastError;
    *this = CUpdateHistoryEntry();
    LastError = lastError;
}

CUpdateProgress::operator QJsonObject const() const
{
    return QJsonObject{{QLatin1String("State"), State},
                       {QLatin1String("Progress"), Progress},
                       {QLatin1String("SubProgress"), SubProgress},
                       {QLatin1String("StateString"), StateString}};
}

bool CUpdateProgress::Deserialize(const QJsonObject& json)
{
    if (!hasTypes(json, {{"State", Type::Double},
                         {"Progress", Type::Double},
                         {"SubProgress", Type::Double},
                         {"StateString", Type::String}}))
        return false;
    Progress = json.value(QLatin1String("Progress")).toInt(0);
    SubProgress = json.value(QLatin1String("SubProgress")).toInt(0);
    StateString = json.value(QLatin1String("StateString")).toString();
    const int state = json.value(QLatin1String("State")).toInt(-1);
    if (!inRange(state, kMaxProgressState))
        return false;
    State = state;
    return true;
}

CUpdateError::operator QJsonObject const() const
{
    return QJsonObject{{QLatin1String("ErrorState"), ErrorState},
                       {QLatin1String("Error"), Error},
                       {QLatin1String("SubError"), SubError},
                       {QLatin1String("ErrorString"), ErrorString}};
}

bool CUpdateError::Deserialize(const QJsonObject& json)
{
    if (!hasTypes(json, {{"ErrorState", Type::Double},
                         {"Error", Type::Double},
                         {"SubError", Type::Double},
                         {"ErrorString", Type::String}}))
        return false;
    SubError = json.value(QLatin1String("SubError")).toInt(0);
    ErrorString = json.value(QLatin1String("ErrorString")).toString();
    const int state = json.value(QLatin1String("ErrorState")).toInt(-1);
    if (inRange(state, kMaxHistoryState))
        ErrorState = state;
    Error = json.value(QLatin1String("Error")).toInt(-1);
    return true;
}

} // namespace data
} // namespace update
} // namespace sysCtrl
