/*
 * The properties hold no values of their own: the accessors made by the macro pass a Test value to
 * four private helpers, which go to the store on each call. Controllers and workers follow changes
 * through reloadController() or the reloadParameters() signal. Clients, controllers and threads
 * are raw pointers that the destructor deletes in a fixed order, while the connection, the patrol
 * and the memtester are plain members that live until its body has ended.
 */
#pragma once
// The self-test daemon object: the private bus, the co-processor and persistency clients,
// the service "de.tolvik.SelfTest" with its controller object, every test's controller and
// the eMMC patrol. Every test's active flag and interval are properties kept at the
// persistency service.

#include "patrol/CEmmcPatrolTask.h"
#include "ram/MemtesterProcess.h"

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QTimer>

#include <memory>

class PersistencyDbusInterface;
class QThread;
class TempWorkerController;
class WorkerController;
class cBusLink;
class iCanDbusInterface;

namespace PersClient {
class VaultClient;
class iVaultClient;
}

class Vigilon : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool RAM_active READ RAM_active WRITE setRAM_active)
    Q_PROPERTY(uint RAM_interval READ RAM_interval WRITE setRAM_interval)
    Q_PROPERTY(bool Temp_CPU_active READ Temp_CPU_active WRITE setTemp_CPU_active)
    Q_PROPERTY(uint Temp_CPU_interval READ Temp_CPU_interval WRITE setTemp_CPU_interval)
    Q_PROPERTY(bool Temp_LCD_active READ Temp_LCD_active WRITE setTemp_LCD_active)
    Q_PROPERTY(uint Temp_LCD_interval READ Temp_LCD_interval WRITE setTemp_LCD_interval)
    Q_PROPERTY(bool Temp_LED1_active READ Temp_LED1_active WRITE setTemp_LED1_active)
    Q_PROPERTY(uint Temp_LED1_interval READ Temp_LED1_interval WRITE setTemp_LED1_interval)
    Q_PROPERTY(bool Temp_LED2_active READ Temp_LED2_active WRITE setTemp_LED2_active)
    Q_PROPERTY(uint Temp_LED2_interval READ Temp_LED2_interval WRITE setTemp_LED2_interval)
    Q_PROPERTY(bool EMMC_active READ EMMC_active WRITE setEMMC_active)
    Q_PROPERTY(uint EMMC_interval READ EMMC_interval WRITE setEMMC_interval)
    Q_PROPERTY(bool EMMCBenchmark_active READ EMMCBenchmark_active WRITE setEMMCBenchmark_active)
    Q_PROPERTY(uint EMMCBenchmark_interval READ EMMCBenchmark_interval WRITE setEMMCBenchmark_interval)
    Q_PROPERTY(bool RamBenchmark_active READ RamBenchmark_active WRITE setRamBenchmark_active)
    Q_PROPERTY(uint RamBenchmark_interval READ RamBenchmark_interval WRITE setRamBenchmark_interval)
public:
    // May not return: the process ends with status 1 if the bus is not connected, the service name
    // is taken or a registration fails. The application name has to be set before, as it is what
    // gets registered at the persistency service.
    explicit Vigilon(QObject* parent = nullptr);
    // Stops every test, the patrol and the bus-client threads.
    ~Vigilon() override;

// For RAM this yields RAM_active(), setRAM_active(), RAM_interval() and setRAM_interval(), the
// names its Q_PROPERTY lines refer to.
#define VIGILON_TEST_PROPERTIES(Name, Id)                                                                        \
    bool Name##_active() const { return readActive(Id); }                                                        \
    void set##Name##_active(bool value) { writeActive(Id, value); }                                              \
    uint Name##_interval() const { return readInterval(Id); }                                                    \
    void set##Name##_interval(uint value) { writeInterval(Id, value); }
    // Test is declared further down; that works because member function bodies are compiled once
    // the class is complete.
    VIGILON_TEST_PROPERTIES(RAM, Test::Ram)
    VIGILON_TEST_PROPERTIES(Temp_CPU, Test::TempCpu)
    VIGILON_TEST_PROPERTIES(Temp_LCD, Test::TempLcd)
    VIGILON_TEST_PROPERTIES(Temp_LED1, Test::TempLed1)
    VIGILON_TEST_PROPERTIES(Temp_LED2, Test::TempLed2)
    VIGILON_TEST_PROPERTIES(EMMC, Test::Emmc)
    VIGILON_TEST_PROPERTIES(EMMCBenchmark, Test::EmmcBenchmark)
    VIGILON_TEST_PROPERTIES(RamBenchmark, Test::RamBenchmark)
#undef VIGILON_TEST_PROPERTIES

Q_SIGNALS:
    // Temperature controllers connect to this by its text, so a rename still compiles and fails
    // only at run time.
    void reloadParameters();

public Q_SLOTS:
    void doWork();
    void onUpdateTemperatureStates();
    void onPersistencyRestarted();

private:
    // A new test also needs its name in identifierOf(), a case in reloadController(), a macro line
    // and two Q_PROPERTY lines.
    enum class Test { Ram, TempCpu, TempLcd, TempLed1, TempLed2, Emmc, EmmcBenchmark, RamBenchmark };

    QString identifierOf(Test test) const;
    void reloadController(Test test);
    bool readActive(Test test) const;
    uint readInterval(Test test) const;
    void writeActive(Test test, bool value);
    void writeInterval(Test test, uint value);
    void writeRecord(const QString& key, int value);
    void registerAtPersistency();
    // Being noreturn, it lets the constructor's checks go without a return after them.
    [[noreturn]] static void fail();

    // Declared first, so it is destroyed after the other members. Controllers hold its address and
    // must be gone before it.
    QDBusConnection m_connection;
    iCanDbusInterface* m_coprocessorProxy = nullptr;
    cBusLink* m_coprocessorLink = nullptr;
    PersistencyDbusInterface* m_persistencyProxy = nullptr;
    cBusLink* m_persistencyLink = nullptr;
    PersClient::VaultClient* m_vault = nullptr;
    // Does not own: it points to the object in m_vault.
    PersClient::iVaultClient* m_store = nullptr;
    // True from a successful registration until the persistency service restarts.
    bool m_registered = false;
    QTimer* m_workTimer = nullptr;
    QMap<QString, TempWorkerController*> m_temperatureControllers;
    CEmmcPatrolTask m_patrol;
    WorkerController* m_ramController = nullptr;
    WorkerController* m_emmcController = nullptr;
    // RamWorker holds its address, so the destructor stops the process before it deletes
    // m_ramController.
    MemtesterProcess m_memtester;
    WorkerController* m_emmcBenchmarkController = nullptr;
    WorkerController* m_ramBenchmarkController = nullptr;
    // Null until the constructor starts them; stopThread() accepts null.
    QThread* m_coprocessorThread = nullptr;
    QThread* m_persistencyThread = nullptr;
};
