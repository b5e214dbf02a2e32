// The calibration-law configuration of the charge authorization daemon, switched on when the
// brand asks for it and the station's fiscal meter and access mode call for it.

#include "CChargePointImpl.h"

#include "buslink/cBusLink.h"
#include "clients/auth/CPermiraBusLink.h"
#include "clients/branding/cBranding.h"
#include "store/IDatabase.h"

void CChargePointImpl::checkEichrechtActivation()
{
    constexpr int kCalibrationLawFvk = 3;
    const int accessMode = m_store.GetAccessMode();
    const int fvk = m_store.GetFvkValue();
    if (!m_store.CheckBrandingFeature(cBranding::EnabledEichrechtUponAccessMode) || fvk != kCalibrationLawFvk
        || (accessMode != 2 && accessMode != 3))
        return;
    if (!m_pPermiraIf || !m_pPermiraIf->isValid())
        return;
    // Waited for within the bus link's give-up time, not D-Bus's default.
    cBusLink link(*m_pPermiraIf);
    const QDBusMessage reply = link.callMethod(QStringLiteral("methEnableCalibrationLawConfig"));
    const QVariantList values = reply.arguments();
    const bool enabled = reply.type() == QDBusMessage::ReplyMessage && values.size() == 1
                         && values.front().userType() == QMetaType::Bool && values.front().toBool();
    if (enabled)
        qInfo("[CChargePointImpl] Eichrecht is enabled at access mode = %d", accessMode);
    else
        qInfo("[CChargePointImpl] Eichrecht couldn't be enabled ");
}
