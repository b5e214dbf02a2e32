/*
 * Passes D-Bus calls straight through to the database and hands its answers back, keeping no state
 * and checking no argument, so whatever validation a call needs has to sit in the database.
 */
#include "CDBusService.h"

#include "CTroubleCodesDB.h"

CDBusService::CDBusService(CTroubleCodesDB* database)
    : QDBusAbstractAdaptor(database)
    , m_database(database)
{
    // Connects each database signal whose name and parameters match one declared on the adaptor;
    // without it neither signal would reach the bus.
    setAutoRelaySignals(true);
}

void CDBusService::SetDTCActive(int codeNr, const QString& privateFreezeFrameData)
{
    m_database->SetDTCActive(codeNr, privateFreezeFrameData);
}

void CDBusService::SetDTCPassive(int codeNr)
{
    m_database->SetDTCPassive(codeNr);
}

void CDBusService::SetPWRDTC(int codeNr, int state, const QString& privateFreezeFrameData)
{
    m_database->SetPWRDTC(codeNr, state, privateFreezeFrameData);
}

void CDBusService::PurgeDTCs()
{
    m_database->PurgeDTCs();
}

void CDBusService::PurgeDTCsFromPWR()
{
    m_database->PurgeDTCsFromPWR();
}

QString CDBusService::GetDTC(int codeNr)
{
    return m_database->GetDTC(codeNr);
}

QString CDBusService::GetDTCV2G(int codeNr)
{
    return m_database->GetDTCV2G(codeNr);
}

QString CDBusService::GetDTCs()
{
    return m_database->GetDTCs();
}

QString CDBusService::GetDTCsV2G(bool activeState)
{
    return m_database->GetDTCsV2G(activeState);
}

QString CDBusService::GetConfig()
{
    return m_database->GetConfig();
}
