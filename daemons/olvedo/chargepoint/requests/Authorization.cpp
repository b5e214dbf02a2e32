// The connector's authorization: the machine with the cache and the local list, the choice of
// the source of a presented identity, and the CSMS's answers to Authorize.

#include "CChargePointImpl.h"
#include "requests/AuthorizationLinks.h"

#include "auth/CAuthorizationCache.h"
#include "auth/CLocalAuthorizationList.h"
#include "auth/CPermiraSM.h"
#include "config/IChargePointConfiguration.h"
#include "store/IDatabase.h"

using namespace cp16;
using ocpp::type::AuthorizationData;
using ocpp::type::IdTagInfo;
namespace token = ocpp::type::token;

void CStoreAuthorizationRecords::SetAuthType(int type)
{
    m_store.SetAuthType(type);
}

void CStoreAuthorizationRecords::SetAuthIdToken(const ocpp::type::IdTokenType& token)
{
    m_store.SetAuthIdToken(token);
}

bool CStoreAuthorizationRecords::IsFeatureEnabled(int feature)
{
    return m_store.CheckBrandingFeature(feature);
}

// The machine receives raw pointers to the records and the OCSP source, so both are made first and
// kept in members that must live as long as it does. The cache and the list work on the same vault
// and the same UTC clock.
void CChargePointImpl::BuildAuthorization()
{
    m_authRecords = std::make_unique<CStoreAuthorizationRecords>(m_store);
    // A source handed in with the parts is used as it is and stays owned elsewhere. Only without
    // one is a chain reader made, and m_chainReader owns it.
    IOcspRequestSource* ocsp = m_parts.ocsp;
    if (!ocsp) {
        m_chainReader = std::make_unique<CContractChainReader>();
        ocsp = m_chainReader.get();
    }
    const std::function<QDateTime()> utc = m_clocks.utcNow;
    m_cache = std::make_unique<ocpp::CAuthorizationCache>(&m_configuration, &m_vault, utc);
    m_localList = std::make_unique<ocpp::CLocalAuthorizationList>(&m_configuration, &m_vault, utc);
    CPermiraSM::Timing timing;
    timing.utcNow = utc;
    // Unlike UTC, a monotonic clock does not jump when the system time is set.
    timing.monotonicMs = m_clocks.monotonicMs;
    m_authorization =
        std::make_unique<CPermiraSM>(&m_configuration, m_authRecords.get(), std::move(timing), CPermiraSM::LedSink(), ocsp);
}

// Entry for a presented identity. It settles the token type, then either parks the request in the
// startup hold or judges it straight away.
void CChargePointImpl::RequestAuthorization(const QString& idTag, int type, bool isStop, const QString& certificate)
{
    // The change of type alters the whole path: as PCID the identity is no longer treated as a
    // contract, so it goes to AuthorizeByCSMS and not AuthorizeByPnC, and offline it falls under
    // GetLocalAuthorizeOffline.
    if (type == token::eMAID && m_configuration.GetISO15118PnCExtension() == 1 && m_configuration.GetAccessMode() == 2)
        type = token::PCID;
    const QString what =
        QStringLiteral("%1 tag \"%2\"").arg(ocpp::type::EnumText(ocpp::type::Enum::IdTokenType, type), idTag);
    // The arguments are captured by value because the held call may run after this one has
    // returned. The type captured is the one already converted above.
    if (m_startupHold.Hold(what, [this, idTag, type, isStop, certificate] {
            JudgeAuthorization(idTag, type, isStop, certificate);
        }))
        return;
    JudgeAuthorization(idTag, type, isStop, certificate);
}

// Picks one source and hands the identity to the machine. In NormalOp that is the list or cache if
// local pre-authorization applies, otherwise the CSMS. In other states the list comes before the
// cache, and a tag unknown to both is accepted only by configuration.
void CChargePointImpl::JudgeAuthorization(const QString& idTag, int type, bool isStop, const QString& certificate)
{
    // Candidates of the cache and the list: the tag with its stored answer.
    const auto candidate = [&](bool found, const IdTagInfo& info) {
        // Without a hit the result is a default object, so the callers go by inCache and inList
        // and not by its content.
        AuthorizationData data;
        if (!found)
            return data;
        data.idTag = idTag;
        data.idToken = idTag;
        data.idTokenType = type;
        data.expiryDate = info.expiryDate;
        data.parentIdTag = info.parentIdTag;
        data.status = info.status;
        return data;
    };
    IdTagInfo cacheInfo;
    IdTagInfo listInfo;
    // A disabled cache or list is not searched at all. Its tags therefore count as unknown below,
    // not as known but unusable.
    const bool inCache = m_configuration.GetAuthorizationCacheEnabled() && m_cache->FindAuthorization(idTag, cacheInfo);
    const bool inList = m_configuration.GetLocalAuthListEnabled() && m_localList->FindAuthorization(idTag, listInfo);
    const AuthorizationData cached = candidate(inCache, cacheInfo);
    const AuthorizationData listed = candidate(inList, listInfo);
    const bool listUsable = inList && m_localList->IsUsable(listed);
    const bool cacheUsable = inCache && ocpp::IsUsable(idTag, cacheInfo, utcNow());

    if (m_state == NormalOp) {
        // Local answers may skip the CSMS only for a start, never for a stop or a contract
        // identity.
        if (m_configuration.GetLocalPreAuthorize() && !isStop && type != token::eMAID) {
            if (listUsable) {
                m_authorization->AuthorizeByLocalAuthList(listed, isStop, true);
                return;
            }
            // The list outranks the cache: a tag that is listed but not usable is not let in by a
            // good cache entry and goes to the CSMS.
            if (!inList && cacheUsable) {
                m_authorization->AuthorizeByCache(cached, isStop, true);
                return;
            }
        }
        if (type == token::eMAID)
            m_authorization->AuthorizeByPnC(*m_proxy, idTag, certificate);
        else
            m_authorization->AuthorizeByCSMS(*m_proxy, {idTag, type}, isStop);
        return;
    }

    // Contracts have a switch of their own. With ContractValidationOffline off and
    // LocalAuthorizeOffline on, an eMAID is rejected while other tags go on to the checks below.
    const bool offlineAllowed = type == token::eMAID ? m_configuration.GetContractValidationOffline()
                                                     : m_configuration.GetLocalAuthorizeOffline();
    if (!offlineAllowed) {
        m_authorization->signalTagRejected();
        return;
    }
    const char* stateName = StateName(m_state);
    if (listUsable) {
        qInfo("[ChargePointImpl] Authroize from Local List");
        m_authorization->AuthorizeByLocalAuthList(listed, isStop, false);
    } else if (inList) {
        // A listed tag with an unusable entry is refused here without a look at the cache.
        qWarning("[ChargePointImpl] Rejected Offline Authorization attempt for a known tag in state %s", stateName);
        m_authorization->signalTagRejected();
    } else if (cacheUsable) {
        qInfo("[ChargePointImpl] Authroize from Cache List");
        m_authorization->AuthorizeByCache(cached, isStop, false);
    } else if (inCache) {
        // An unusable cache entry, such as an expired one, still makes the tag known. It is
        // refused even where unknown tags are allowed offline.
        qWarning("[ChargePointImpl] Rejected Offline Authorization attempt for a known tag in state %s", stateName);
        m_authorization->signalTagRejected();
    } else if (m_configuration.GetAllowOfflineTxForUnknownId()) {
        // Reached only by tags found in neither the list nor the cache.
        m_authorization->AuthorizeOffline(idTag, isStop);
    } else {
        qWarning("[ChargePointImpl] Rejected Offline Authorization attempt in state %s for an unknown tag, because "
                 "Unknown Offline Authorization is disabled",
                 stateName);
        m_authorization->signalTagRejected();
    }
}

// The transaction state is looked at before the machine processes the answer, since processing may
// change it.
void CChargePointImpl::OnAuthorizeConf(ocpp16::ICentralSystemProxy&, const quint64& reqId, const ocpp16::COcppDatagram&,
                                       const IdTagInfo& info)
{
    qInfo("[ChargePointImpl] Received Authorization response %s expiry:%s parent:%s",
          qPrintable(AuthorizationStatusText(info.status, "")), qPrintable(ocpp::type::DateTimeText(info.expiryDate)),
          qPrintable(info.parentIdTag));
    // An accepted tag clears StartRefused. A refusal raises it only while no transaction runs and
    // the token is not a MAC; in the remaining cases the error stays as it was.
    if (info.status == ocpp::type::status::Accepted) {
        emit sigNewErrorOccured(ocpp16::StartRefused, false);
    } else if (m_parts.connector->Transaction().GetState() == TransactionIdle
               && m_store.GetAuthIdToken().type != token::MAC) {
        emit sigNewErrorOccured(ocpp16::StartRefused, true);
    }
    m_authorization->processAuthorizeResponse(reqId, info);

    // Tags of the local list are never cached.
    const QString idTag = m_store.GetAuthIdToken().idToken;
    IdTagInfo listed;
    // Asked without regard to whether the list is enabled, so tags of a disabled list stay out of
    // the cache too.
    if (!m_localList->FindAuthorization(idTag, listed))
        m_cache->Update(idTag, info);
}

void CChargePointImpl::OnDataTransferConf(ocpp16::ICentralSystemProxy&, const quint64& reqId,
                                          const ocpp16::COcppDatagram&, const ocpp::DataTransfer_Conf& conf)
{
    // Several exchanges share the DataTransfer message, so the request id is offered to each in
    // turn and the first to claim it ends the search.
    if (EndCsrSigning(reqId, &conf) || EndEvCertificate(reqId, &conf) || EndOcspStatus(reqId, conf))
        return;
    // Its result does not stop the flow; the machine gets the answer in any case.
    EndPeV2GCertificate(reqId);
    m_authorization->processDataTransferResponse(reqId, conf);
}
