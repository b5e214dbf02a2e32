#pragma once
// Where an update came from. Valid sources are 0 to 3; __MAX_DOWNLOAD_SOURCES is the count.

#include <QtCore/qobjectdefs.h>

namespace sysCtrl {
namespace update {
namespace data {
Q_NAMESPACE

enum class DownloadSource : int { NoSource = 0, LocalUpdate = 1, OCPP = 2, OTAServer = 3, __MAX_DOWNLOAD_SOURCES = 4 };
Q_ENUM_NS(DownloadSource)

} // namespace data
} // namespace update
} // namespace sysCtrl
