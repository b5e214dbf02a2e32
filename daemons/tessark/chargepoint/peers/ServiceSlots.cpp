// What other daemons hand in through the daemon's own bus service: cards, Plug and Charge
// contracts, the basic-authentication credentials and a change of the interface priority.

#include "CChargePointImpl.h"

#include "types/nfc/TagText.h"

#include "ocpp/LedInterfaces.h"

using S = chargepoint::RegistrationState;

void CChargePointImpl::onNewBasicAuthDetails(const QString& sUsernameAndCpIdentity, const QString& password)
{
    // Secrets: neither value is ever logged.
    auto& security = m_model.SecurityCtrlr;
    // Each value is written only if it differs from the stored one, so details handed in again
    // cause no write. An empty identity means "leave it as it is", while the password is compared
    // and written whatever it contains.
    if (security.BasicAuthPassword.Value() != password)
        security.BasicAuthPassword.WriteValue(password);
    if (!sUsernameAndCpIdentity.isEmpty() && security.Identity.ValueDiffers(sUsernameAndCpIdentity))
        security.Identity.WriteValue(sUsernameAndCpIdentity);
}

void CChargePointImpl::onNetworkInterfacePriorityChanged()
{
    // The mark is set before the call, so ReconnectWhenIdle runs with the request already noted.
    m_reconnectPending = true;
    ReconnectWhenIdle();
}

void CChargePointImpl::onNewPnCDetails(const QString& sCertificatePem, const QString& sIdToken)
{
    if (m_registration.state() == S::ShuttingDown) {
        qWarning("[ChargePointImpl] Ignored Plug-and-Charge authorization request in state ShuttingDown! Waiting for "
                 "reset.");
        return;
    }
    ocpp2::type::IdToken token;
    token.idToken = sIdToken;
    // The token type decides the way ahead: JudgeToken sends an eMAID to the Plug and Charge check
    // in normal operation, together with the certificate passed along here. The request is always
    // one to start, never to stop.
    token.type = ocpp2_enum_decl::IdTokenEnum::eMAID;
    RequestTokenAuthorization(token, false, sCertificatePem);
}

void CChargePointImpl::onTagInfo(const QString& tagInfo)
{
    if (m_registration.state() == S::ShuttingDown) {
        qWarning("[ChargePointImpl] Ignored tag event in state ShuttingDown! Waiting for reset.");
        return;
    }
    // Only the outcome Token goes on. A tag that isn't present ends without a log entry, as it is
    // no error.
    const chargepoint::TagRead read = chargepoint::ReadTagText(tagInfo);
    switch (read.outcome) {
    case chargepoint::TagRead::Outcome::NotJson: qCritical("[ChargePointImpl] Invalid JSON of nfc tag"); return;
    case chargepoint::TagRead::Outcome::Unreadable:
        qWarning("[ChargePointImpl] Failed to deserialize NFC tag from JSON");
        return;
    case chargepoint::TagRead::Outcome::NotPresent: return;
    case chargepoint::TagRead::Outcome::Token: break;
    }
    // Decides whether the token is meant to end something. With a free transaction running and
    // nobody authorized this is false || (true && false), so the card counts as a start. With a
    // transaction that belongs to a token it is true, even if the authorization is gone already.
    const bool forStop = m_permira.IsAuthorized() || (m_connector.HasTransaction() && !FreeTransactionRunning());
    if (!read.isCard && forStop) {
        // The vehicle's own address neither stops nor replaces the authorization it meets.
        qInfo("[ChargePointImpl] Ignored the vehicle's MAC address: the connector is authorized already");
        return;
    }
    ocpp2::type::IdToken token;
    token.idToken = read.id;
    if (read.isCard) {
        token.type = ocpp2_enum_decl::IdTokenEnum::ISO14443;
        // Queued before the request below, so "checking" is shown ahead of the result. The
        // vehicle's address gets no such event, as nobody held a card to the reader.
        leds::CRFIDLedInterface::instance().queueLedEvent(leds::RFIDChecking);
    } else {
        token.type = ocpp2_enum_decl::IdTokenEnum::MacAddress;
    }
    if (m_model.AuthCtrlr.IsEnabled()) {
        RequestTokenAuthorization(token, forStop, QString());
    } else {
        leds::CRFIDLedInterface::instance().queueLedEvent(leds::RFIDCheckNok);
        qInfo("[CChargePointImpl] Could not (de-)authorize. AuthCtrlr is not enabled (free charging is active).");
    }
}

// Looks only at the token type the connector holds and not at whether a transaction exists. A
// caller has to check HasTransaction as well, as onTagInfo does.
bool CChargePointImpl::FreeTransactionRunning() const
{
    return m_connector.GetAuthorizationData().idToken.type.number()
           == static_cast<int>(ocpp2_enum_decl::IdTokenEnum::NoAuthorization);
}

void CChargePointImpl::RequestTokenAuthorization(const ocpp2::type::IdToken& token, bool forStop,
                                                 const QString& pncData)
{
    // Emitted before the token is judged, so listeners learn of the request ahead of its outcome.
    // Tokens from here carry neither a remote start id nor a profile, hence the two empty options
    // below.
    emit sigTokenAuthorizationRequested(token, forStop, pncData);
    ocpp2::type::AuthorizationData presented;
    presented.idToken = token;
    AuthorizeToken(presented, forStop, std::nullopt, std::nullopt, pncData);
}
