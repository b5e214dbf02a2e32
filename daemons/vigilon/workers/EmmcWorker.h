#pragma once
// The eMMC check "EMMC": free share and mount state of the system partition "/" and the
// persistency partition "/media/persistence" at every tick.

#include "core/SpaceCheck.h"
#include "workers/Worker.h"

class EmmcWorker : public Worker
{
    Q_OBJECT
    Q_PROPERTY(double SystemFreeSpace READ SystemFreeSpace)
    Q_PROPERTY(double PersistencyFreeSpace READ PersistencyFreeSpace)
    Q_PROPERTY(double SystemWarningSetpoint READ SystemWarningSetpoint WRITE setSystemWarningSetpoint)
    Q_PROPERTY(double SystemErrorSetpoint READ SystemErrorSetpoint WRITE setSystemErrorSetpoint)
    Q_PROPERTY(double PersistencyWarningSetpoint READ PersistencyWarningSetpoint WRITE setPersistencyWarningSetpoint)
    Q_PROPERTY(double PersistencyErrorSetpoint READ PersistencyErrorSetpoint WRITE setPersistencyErrorSetpoint)
    Q_PROPERTY(bool SystemFreeSpaceWarning READ SystemFreeSpaceWarning)
    Q_PROPERTY(bool SystemFreeSpaceError READ SystemFreeSpaceError)
    Q_PROPERTY(bool PersistencyFreeSpaceWarning READ PersistencyFreeSpaceWarning)
    Q_PROPERTY(bool PersistencyFreeSpaceError READ PersistencyFreeSpaceError)
    Q_PROPERTY(bool SystemMountStatusError READ SystemMountStatusError)
    Q_PROPERTY(bool PersistencyMountStatusError READ PersistencyMountStatusError)
public:
    explicit EmmcWorker(PersClient::iVaultClient* store);

    double SystemFreeSpace() const { return m_systemFree; }
    double PersistencyFreeSpace() const { return m_persistencyFree; }
    double SystemWarningSetpoint() const { return m_systemWarning; }
    double SystemErrorSetpoint() const { return m_systemError; }
    double PersistencyWarningSetpoint() const { return m_persistencyWarning; }
    double PersistencyErrorSetpoint() const { return m_persistencyError; }
    bool SystemFreeSpaceWarning() const { return m_system.warning; }
    bool SystemFreeSpaceError() const { return m_system.error; }
    bool PersistencyFreeSpaceWarning() const { return m_persistency.warning; }
    bool PersistencyFreeSpaceError() const { return m_persistency.error; }
    bool SystemMountStatusError() const { return m_systemMountError; }
    bool PersistencyMountStatusError() const { return m_persistencyMountError; }

    void setSystemWarningSetpoint(double value);
    void setSystemErrorSetpoint(double value);
    void setPersistencyWarningSetpoint(double value);
    void setPersistencyErrorSetpoint(double value);

Q_SIGNALS:
    void reportTestResult(const QString& identifier, bool SystemFreeSpaceWarning, bool SystemFreeSpaceError,
                          bool PersistencyFreeSpaceWarning, bool PersistencyFreeSpaceError, bool SystemMountStatusError,
                          bool PersistencyMountStatusError);

public Q_SLOTS:
    void runTest() override;
    void onReloadParameters() override;

private:
    double m_systemFree = 0;
    double m_persistencyFree = 0;
    double m_systemWarning = 0;
    double m_systemError = 0;
    double m_persistencyWarning = 0;
    double m_persistencyError = 0;
    vigilon::SpaceLatches m_system;
    vigilon::SpaceLatches m_persistency;
    bool m_systemMountError = false;
    bool m_persistencyMountError = false;
};
