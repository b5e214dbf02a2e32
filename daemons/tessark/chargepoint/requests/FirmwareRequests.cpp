// UpdateFirmware: the update service downloads, verifies and installs; the charge point hands
// it the request and reports the statuses it goes through, across the installation's reboot.

#include "CChargePointImpl.h"

#include "core/SettingKey.h"

#include "clients/syscontrol/CUpdateControllerDBusInterface.h"
#include "core/CDatabase.h"
#include "core/COcpp2Persistency.h"

#include <QUrl>

#include <algorithm>

namespace msg = ocpp2::message;
using Firmware = ocpp2_enum_decl::FirmwareStatusEnum;

namespace {

// The location without a user or password it may carry.
QString locationForLog(const QString& location)
{
    QUrl url(location);
    if (!url.isValid())
        return QStringLiteral("<unreadable location>");
    url.setUserInfo(QString());
    return url.toString();
}

bool allowsNewUpdate(int status)
{
    switch (status) {
    case int(Firmware::DownloadFailed):
    case int(Firmware::Idle):
    case int(Firmware::InstallationFailed):
    case int(Firmware::Installed):
    case int(Firmware::InstallVerificationFailed):
    case int(Firmware::InvalidSignature): return true;
    default: return false;
    }
}

} // namespace

void CChargePointImpl::OnUpdateFirmwareRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                               const msg::UpdateFirmwareRequest& request)
{
    const auto& firmware = request.firmware;
    const QString retrieve = firmware.retrieveDateTime.toString();
    const QString install = firmware.installDateTime.isValid() ? firmware.installDateTime.toString() : QString();
    // The update service takes unsigned counts: a negative one would wrap to billions of retries.
    const int retries = std::max(0, request.retries.value_or(0));
    const int interval = std::max(0, request.retryInterval.value_or(5));
    qInfo("[CChargePointImpl] UpdateFirmwareRequest %d, URI \"%s\", tDownload %s, tInstall %s, retries %d, "
          "retryInterval %d",
          request.requestId, qPrintable(locationForLog(firmware.location)), qPrintable(retrieve),
          install.isEmpty() ? "not set" : qPrintable(install), retries, interval);
    msg::UpdateFirmwareResponse response;
    response.status = ocpp2_enum_decl::UpdateFirmwareStatusEnum::Rejected;
    if (m_hub.IsUpdateOngoing() || !allowsNewUpdate(m_hub.GetFirmwareStatus())) {
        qWarning("[CChargePointImpl] Reject UpdateFirmwareRequest because an update is ongoing");
    } else if (!m_update) {
        // Nobody could carry it out: nothing is recorded, so no status is reported for it.
        qWarning("[CChargePointImpl] Reject UpdateFirmwareRequest: the update service is not available");
    } else {
        m_update->startDownload(firmware.location, retrieve, install, uint(retries), uint(interval));
        response.status = ocpp2_enum_decl::UpdateFirmwareStatusEnum::Accepted;
        auto& record = m_lastFirmwareStatusNotification;
        record.status = Firmware::Idle;
        record.requestId = request.requestId;
        m_persistency.StoreSettingJson(static_cast<int>(ocpp2::SettingKey::FirmwareStatusNotificationRequest),
                                       nlohmann::json(record));
    }
    proxy.Response(msgId, response, guaranteed());
}

void CChargePointImpl::OnFirmwareStatusChanged(int status)
{
    auto& record = m_lastFirmwareStatusNotification;
    const int previous = record.status.number();
    record.status = ocpp2::type::FirmwareStatusEnum::fromNumber(status);
    if (status == previous || !record.requestId)
        return;
    if (status == int(Firmware::Idle)) {
        record.requestId.reset();
        m_persistency.RemoveSetting(static_cast<int>(ocpp2::SettingKey::FirmwareStatusNotificationRequest));
        return;
    }
    if (status == int(Firmware::Installing) || status == int(Firmware::InstallRebooting))
        StoreSetting(static_cast<int>(ocpp2::SettingKey::BootReason),
                     nlohmann::json(ocpp2::type::BootReasonEnum(ocpp2_enum_decl::BootReasonEnum::FirmwareUpdate)));
    m_persistency.StoreSettingJson(static_cast<int>(ocpp2::SettingKey::FirmwareStatusNotificationRequest), nlohmann::json(record));
    if (m_proxy.Request(record, &m_firmwareStatusMessageId, true, 0, true, 1))
        m_firmwareStatusSentMs = now();
}
