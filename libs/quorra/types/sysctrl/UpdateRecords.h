#pragma once
// The system controller's texts of software updates: the files ready to install, one entry
// of the update history, the progress of a running update and an update error. Each reader
// checks every mandatory key and its type before it takes anything.

#include "types/sysctrl/DownloadSource.h"

#include <QDateTime>
#include <QString>

class QJsonObject;

namespace sysCtrl {
namespace update {
namespace data {

class CUpdateFilesInfo
{
public:
    QDateTime DownloadTime; // ISO 8601 on the wire
    int DownloadSource = 0; // a DownloadSource value, 0 to 3
    QString PathToFiles;
    QString Version;
    QString BuildTag;
    QString ReleaseNotes;
    int backwardsCompatible = 0;

    operator QJsonObject const() const;
    // A source outside 0 to 3 keeps the old source and gives false; the rest is taken.
    bool Deserialize(const QJsonObject& json);
};

class CUpdateHistoryEntry
{
public:
    struct LastErrorInfo
    {
        int dtc = 0;
        QString ErrorMsg;
    };

    QDateTime Time; // Qt::TextDate on the wire
    int UpdateSource = 0; // a DownloadSource value, 0 to 3
    QString Version;
    QString BuildTag;
    QString ReleaseNotes;
    int ID = -1;
    int State = 0; // update state, 0 to 15
    bool OnGoing = false; // the flags travel as the numbers 1 and 0
    bool IsPWRFlashingRetry = false;
    bool IsRollBack = false;
    LastErrorInfo LastError;

    operator QJsonObject const() const;
    // A source or state out of range keeps its old value and gives false; the rest is taken.
    bool Deserialize(const QJsonObject& json);
    // Back to an empty entry; the last error stays.
    void clear();
};

class CUpdateProgress
{
public:
    int State = 0; // update state, 0 to 14
    int Progress = 0;
    int SubProgress = 0;
    QString StateString;

    operator QJsonObject const() const;
    bool Deserialize(const QJsonObject& json);
};

class CUpdateError
{
public:
    int ErrorState = 0; // update state, 0 to 15; out of range keeps the old one
    int Error = 0;
    int SubError = 0;
    QString ErrorString;

    operator QJsonObject const() const;
    bool Deserialize(const QJsonObject& json);
};

} // namespace data
} // namespace update
} // namespace sysCtrl
