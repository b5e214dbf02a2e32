// The derating parameter file's reader over any bytes, writing into a plain store.

#include "core/CDeratingParamsFileIO.h"
#include "core/iDatabase.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// Feeds arbitrary bytes, as text, to the derating parameter parser with an in-memory iDatabase
// behind it. The macros generate the getter, setter and member behind each double of that
// interface, and the libFuzzer entry point builds a new store per input, so no parsed value
// carries over to the next one.
#define FUZZ_VALUE(Name)                                                                                               \
    double get##Name() const override { return m_##Name; }                                                            \
    void set##Name(double value) override { m_##Name = value; }                                                       \
    double m_##Name = 0.0;
// One group makes three values: FUZZ_GROUP(Relay) yields the overrides for
// ThresholdTemperatureRelay, DeratingFactorRelay and SamplingIntervalRelay.
#define FUZZ_GROUP(Group) FUZZ_VALUE(ThresholdTemperature##Group) FUZZ_VALUE(DeratingFactor##Group) FUZZ_VALUE(SamplingInterval##Group)

class PlainStore : public iDatabase
{
public:
    FUZZ_VALUE(TempInputPath)
    FUZZ_VALUE(TempOutputPath)
    FUZZ_VALUE(TempRelay)
    FUZZ_VALUE(TempHmiBoard)
    FUZZ_VALUE(TempPwrMCU)
    FUZZ_VALUE(TempDevSensor)
    FUZZ_VALUE(HumidityDevSensor)
    FUZZ_VALUE(TempComCPU)
    FUZZ_VALUE(TempEMMC)
    FUZZ_VALUE(CurrentReduction)
    FUZZ_VALUE(TempEnergyMeter)
    FUZZ_VALUE(TempLTE)
    FUZZ_GROUP(Relay)
    FUZZ_GROUP(Cpu)
    FUZZ_GROUP(CpuScaling)
    FUZZ_GROUP(MCU)
    FUZZ_GROUP(EMMC)
    FUZZ_GROUP(InputCable)
    FUZZ_GROUP(OutputCable)
    FUZZ_GROUP(EnergyMeter)
    FUZZ_GROUP(LTE)
    int getIcanInitialized() const override { return 0; }
    void setIcanInitialized(int) override {}
};

#undef FUZZ_GROUP
#undef FUZZ_VALUE

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Quiet: the reader warns about nearly every input.
    static const bool quiet = [] {
        // The handler is process-wide, so the static initializer installs it once, on the first
        // input.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    PlainStore store;
    // fromUtf8 turns invalid sequences into replacement characters, so the parser sees decoded
    // text, not the raw bytes.
    CDeratingParamsFileIO(store).parseContent(QString::fromUtf8(reinterpret_cast<const char*>(data), int(size)));
    return 0;
}
