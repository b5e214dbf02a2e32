// The local authorization list, the authorization cache and display messages as the CSMS asks.

#include "CChargePointImpl.h"
#include "requests/RequestTexts.h"

#include "core/COcpp2Persistency.h"
#include "core/SettingKey.h"

using namespace requests;

void CChargePointImpl::OnGetLocalListVersionRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                    const msg::GetLocalListVersionRequest&)
{
    qInfo("[ChargePointImpl] Get Local List Version: %d", m_localList.GetVersion());
    const auto& ctrlr = m_model.LocalAuthListCtrlr;
    msg::GetLocalListVersionResponse answer;
    answer.versionNumber = ctrlr.Available.Value() && ctrlr.Enabled.Value() ? m_localList.GetVersion() : 0;
    proxy.Response(msgId, answer, guaranteed());
}

void CChargePointImpl::OnSendLocalListRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                              const msg::SendLocalListRequest& request)
{
    qInfo("[ChargePointImpl] Update local authorization list %s to version %d",
          request.updateType.isSet() ? qUtf8Printable(request.updateType.toString()) : "?", request.versionNumber);
    const std::size_t before = m_localList.Entries().size();
    msg::SendLocalListResponse answer;
    m_localList.Update(request, answer);
    proxy.Response(msgId, answer, guaranteed());
    const std::size_t after = m_localList.Entries().size();
    if (after != before)
        m_model.LocalAuthListCtrlr.Entries.SetValue(int(after), true);
    QByteArray text;
    m_localList.Serialize(text);
    m_persistency.StoreSetting(static_cast<int>(ocpp2::SettingKey::LocalAuthList), text, m_localList.GetVersion());
}

void CChargePointImpl::OnClearCacheRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                           const msg::ClearCacheRequest&)
{
    msg::ClearCacheResponse answer;
    const auto& ctrlr = m_model.AuthCacheCtrlr;
    if (ctrlr.Available.Value() && ctrlr.Enabled.Value()) {
        m_authCache.Clear();
        m_persistency.AuthozationCache_Clear();
        answer.status = ocpp2_enum_decl::ClearCacheStatusEnum::Accepted;
    } else {
        qInfo("[ChargePointImpl] Cache not enabled - reject C11.FR.04");
        answer.status = ocpp2_enum_decl::ClearCacheStatusEnum::Rejected;
        answer.statusInfo = type::StatusInfo{QStringLiteral("NotEnabled"),
                                             QStringLiteral("AuthCacheCtrl not enabled C11.FR.04")};
    }
    proxy.Response(msgId, answer, guaranteed());
}

void CChargePointImpl::OnGetDisplayMessagesRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                                   const msg::GetDisplayMessagesRequest&)
{
    // The station keeps no display messages.
    msg::GetDisplayMessagesResponse answer;
    answer.status = ocpp2_enum_decl::GetDisplayMessagesStatusEnum::Unknown;
    proxy.Response(msgId, answer, guaranteed());
}
