/*
 * Compares and clears the flag record, so that its holder can tell a changed set from an unchanged
 * one.
 */
#include "types/frostline/CThermoSensorInformation.h"

namespace FrostLine {
namespace Data {

// The flags are listed by hand: one added to the class but not here would let two differing
// records compare equal, and operator!= negates this result.
bool CThermoSensorInformation::operator==(const CThermoSensorInformation& other) const
{
    return ComCPUActive == other.ComCPUActive && ComCPUProblem == other.ComCPUProblem
           && PwrMCUActive == other.PwrMCUActive && PwrMCUProblem == other.PwrMCUProblem
           && Reserve1Active == other.Reserve1Active && Reserve1Problem == other.Reserve1Problem
           && InputPathActive == other.InputPathActive && InputPathProblem == other.InputPathProblem
           && OutputPathActive == other.OutputPathActive && OutputPathProblem == other.OutputPathProblem
           && RelaisActive == other.RelaisActive && RelaisProblem == other.RelaisProblem
           && EMMCActive == other.EMMCActive && EMMCProblem == other.EMMCProblem
           && Reserve2Active == other.Reserve2Active && Reserve2Problem == other.Reserve2Problem
           && Reserve3Active == other.Reserve3Active && Reserve3Problem == other.Reserve3Problem;
}

// Copies a default-constructed record, so the header's initialisers decide the values.
void CThermoSensorInformation::resetAllValuesToFalse()
{
    *this = CThermoSensorInformation();
}

} // namespace Data
} // namespace FrostLine
