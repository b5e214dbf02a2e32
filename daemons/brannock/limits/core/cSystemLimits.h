#pragma once
// Keeps the HMI current range from the power board's limits and the user's chosen current,
// clamped into it, in persistency and in the store. Lives in the daemon's main thread.

#include "limits/core/cHMICurrentSetting.h"
#include "limits/core/iSystemLimits.h"

#include <QObject>

class iDatabase;

namespace PersClient {
class iVaultClient;
}

class cSystemLimits : public QObject, public iSystemLimits
{
    Q_OBJECT
public:
    cSystemLimits(iDatabase* database, PersClient::iVaultClient* persistency, QObject* parent = nullptr);

    bool init() override;
    void setHMILimit(int limit) override;
    int getCurrentLimit() override;
    QJsonObject getLimitsJson() override;
    void factoryReset() override;

    void evaluate();

public slots:
    void onDatabaseUpdate(int dataUpdateId);

private:
    bool readICanLimits();
    void readPersistency();
    void publish();

    iDatabase* m_database;
    PersClient::iVaultClient* m_persistency;
    bool m_initialized = false;
    cHMICurrentSetting m_hmiSetting;
    int m_hardwareVariantLimit = -1;
    int m_rotarySwitchLimit = -1;
};
