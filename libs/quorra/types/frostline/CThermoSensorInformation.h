#pragma once
// Active and problem flags of nine sensor groups, kept whole and compared by value.

namespace FrostLine {
namespace Data {

class CThermoSensorInformation
{
public:
    // Pairs in order: ComCPU, PwrMCU, reserve, InputPath, OutputPath, Relais, EMMC, reserve, reserve.
    bool ComCPUActive = false;
    bool ComCPUProblem = false;
    bool PwrMCUActive = false;
    bool PwrMCUProblem = false;
    bool Reserve1Active = false;
    bool Reserve1Problem = false;
    bool InputPathActive = false;
    bool InputPathProblem = false;
    bool OutputPathActive = false;
    bool OutputPathProblem = false;
    bool RelaisActive = false;
    bool RelaisProblem = false;
    bool EMMCActive = false;
    bool EMMCProblem = false;
    bool Reserve2Active = false;
    bool Reserve2Problem = false;
    bool Reserve3Active = false;
    bool Reserve3Problem = false;

    bool operator==(const CThermoSensorInformation& other) const;
    bool operator!=(const CThermoSensorInformation& other) const { return !(*this == other); }
    void resetAllValuesToFalse();
};

} // namespace Data
} // namespace FrostLine
