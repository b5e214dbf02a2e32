#pragma once
// The per-phase current limit that OCPP 1.6 smart charging results in, published by the
// OCPP 1.6 daemon (property propMaxChargingCurrentLimit, signal
// sigMaxChargingCurrentLimitChanged) and read by the SECC daemon. Text, amperes as numbers,
// unset limits left out:
//   {"limitL1":16,"limitL2":16,"limitL3":16}
// "limitL1" is required; all limits must share one sign (0 goes with positive limits on L1,
// and a limit of exactly 0 on L2 or L3 goes with any L1).

#include <QJsonObject>
#include <QString>

#include <optional>

namespace ocpp::data {

class CChargingCurrentLimit
{
public:
    // Result codes of the readers; callers treat anything but Success as failure.
    enum Result : int {
        Success = 0,
        MissingLimitL1 = 1,
        NotAnObject = 2,
        SignConflict = 3,
    };

    // The JSON keys, also the phase names of GetCurrentLimitForPhase.
    static const QString KeyLimitL1; // "limitL1"
    static const QString KeyLimitL2; // "limitL2"
    static const QString KeyLimitL3; // "limitL3"

    // On a sign conflict of "limitL2" the limits of L1 and L2 are cleared while L3 keeps the
    // value it had before the call; on one of "limitL3" all three are cleared.
    int DeserializeFromJsonObject(const QJsonObject& json);
    // NotAnObject when the UTF-8 text is no JSON object.
    int DeserializeFromString(const QString& text);
    QJsonObject Serialize() const;
    // The limit of "limitL1", "limitL2" or "limitL3" when set; logs and gives nothing else.
    std::optional<double> GetCurrentLimitForPhase(const QString& phase) const;
    void ResetAllLimits();

private:
    std::optional<double> m_limitL1;
    std::optional<double> m_limitL2;
    std::optional<double> m_limitL3;
};

} // namespace ocpp::data
