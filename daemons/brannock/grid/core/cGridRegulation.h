#pragma once
// The country's grid regulation: after a non-graceful reboot or a healed undervoltage the
// station stays in grid safe mode while the grid is supervised, then ramps its current up
// once the delay passed without a fault. Publishes the country's record ("GridRegulationConfig")
// and takes the installer's parameter updates. Lives in the daemon's main thread.

#include "grid/core/cGridSupervision.h"
#include "grid/core/cRampProfileController.h"

#include <QObject>
#include <QString>

class iDatabase;

namespace PersClient {
class iVaultClient;
}
namespace libCommon {
class ITimer;
class ITimeProvider;
} // namespace libCommon

namespace V2G::GridRegulation {

class cGridRegulation : public QObject
{
    Q_OBJECT
public:
    static inline const QString ResourceFile = QStringLiteral(":/resources/res/GridRegulation.json");
    static inline const QString PersistencyKey = QStringLiteral("GridRegulation");

    cGridRegulation(iDatabase& store, PersClient::iVaultClient& persistency, QObject* parent = nullptr,
                    const libCommon::ITimeProvider* rampClock = nullptr,
                    cRampProfileController::MonotonicMs rampMonotonic = {});

    // The country table; the compiled-in one unless a test points elsewhere.
    void setResourceFile(const QString& file) { m_resourceFile = file; }
    void Init();
    void loadCountryConfig();
    int getRampDelayRemainingTime() const;

    cGridSafeMode& safeMode() { return m_safeMode; }
    cGridSupervision& supervision() { return m_supervision; }
    cRampProfileController& rampController() { return m_rampController; }

public slots:
    void onDatabaseUpdate(int dbUPID);
    void onStartGridRegulation(bool bInitialState);
    void onStartGridRegulationAfterDTC();
    void onStartGridRegulationAfterStartup();
    void onGridFault();
    void onExitGridSafeAndSupervisionMode();
    void onUpdateGridRegulationReq(QString json);
    void onChargingProfileChanged();

signals:
    void sigAddChargingProfile(QString Profile, int source);
    void sigRemoveChargingProfile(QString Profile, int source);

private:
    void onViolationEnded();
    void restartDelay();

    iDatabase& m_store;
    PersClient::iVaultClient& m_persistency;
    libCommon::ITimer* m_delayTimer;
    cGridSafeMode m_safeMode;
    cGridSupervision m_supervision;
    cRampProfileController m_rampController;
    QString m_resourceFile = ResourceFile;
    QString m_countryCode;
    bool m_pendingDTC = false;
    bool m_parameterUpdateOnly = false;
    // The start-up gate opens once per process; later starts come from healed undervoltages.
    bool m_startedAfterStartup = false;
    // The delay ran out while a fault timer was running: a value back in band restarts it.
    bool m_exitRefused = false;
};

} // namespace V2G::GridRegulation
