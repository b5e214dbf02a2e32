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
};
