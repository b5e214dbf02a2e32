#include "store/cLteInformation.h"

#include "store/RecordValues.h"

#include <logwell/DLT_Logs.h>

#include <QDebug>

bool cLteInfromation::setConnectionLteStatus(const QString& status)
{
    if (m_status == status)
        return false;
    if (svc().isInfoEnabled())
        qCInfo(svc) << "setConnectionLteStatus" << ": Lte Status is changed to : " << status;
    m_status = status;
    return true;
}

bool cLteInfromation::setRvkMajorVersion(quint16 version) { return records::assign(m_rvkMajor, version); }

bool cLteInfromation::setRvkMinorVersion(quint16 version) { return records::assign(m_rvkMinor, version); }

QJsonObject cLteInfromation::statusJson() const
{
    const quint16 rvk = quint16((m_rvkMajor << 8) | m_rvkMinor);
    // Only these variants carry a modem.
    if (rvk == 1 || rvk == 2 || rvk == 4) {
        if (m_status == QLatin1String("registered"))
            return {{QStringLiteral("status"), QStringLiteral("connected")}};
        return {{QStringLiteral("status"), m_status}};
    }
    qWarning() << "[cLteInformation] Unknown RVK Value";
    return {{QStringLiteral("status"), QStringLiteral("notEquipped")}};
}
