#pragma once
// The history file "history_v2.csv" under "/media/statistic/csv": one header line and one
// line of 12 ";"-separated fields per finished session, oldest first.

#include "ChargeSessionData.h"
#include "DataCollector.h"

class CSVDataCollector : public DataCollector
{
    Q_OBJECT
public:
    explicit CSVDataCollector(QObject* parent = nullptr);
    ~CSVDataCollector() override;

    bool writeSession(const ChargeSessionData& session);
    // Empties the history: afterwards the file exists with no byte in it.
    bool clear();
    QString readLastSessions() { return readLastLines(); }

    static QString sessionLine(const ChargeSessionData& session);
    static QString headerLine();
    // Fills the record from a line; a line of fewer than 12 fields changes nothing.
    static void parseSessionLine(ChargeSessionData& session, const QString& line);
    // A number as the file writes it: at most 6 significant digits, shorter notation.
    static QString number(double value);

    // The unit a line's meter registers were written in, told by the session's energy (Wh):
    // writers before the registers went to kWh put Wh under the same header. Unknown when the
    // figures fit both (a session of no energy) or neither.
    enum class RegisterUnit { KiloWattHours, WattHours, Unknown };
    static RegisterUnit registerUnitOf(const ChargeSessionData& session);

private:
    // Lines an older writer left in Wh are rewritten in kWh once, the file as it was kept beside
    // it ("history_v2.csv.bak"): the REST history, the export and the provider read the file.
    void convertWattHourRegisters();
};
