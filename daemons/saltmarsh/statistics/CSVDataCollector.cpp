/*
 * Keeps the charging history as a csv file: sessions are appended as lines, and clearing deletes
 * the file and creates it again. On construction an existing file is first brought to one unit,
 * with meter registers that were written in Wh converted to kWh, so that later readers need not
 * tell the units apart. Converted lines then read as kWh by their own energy and are left alone at
 * the next start.
 */
#include "CSVDataCollector.h"

#include "station/runtime.h"

#include <QDebug>
#include <QSaveFile>

#include <cmath>
#include <vector>

CSVDataCollector::CSVDataCollector(QObject* parent)
    : DataCollector(station::qpath(QStringLiteral("/media/statistic/csv")), QStringLiteral("history_v2.csv"), parent)
{
    if (!fileExists())
        qWarning().noquote() << "Data colector not ready yet.";
    else
        convertWattHourRegisters();
}

// Works in three passes: parse the lines and judge each unit by its energy, settle the undecided
// ones by their neighbours, then rewrite. A session of 8000 Wh with registers 1200000 and 1208000
// becomes 1200 and 1208.
void CSVDataCollector::convertWattHourRegisters()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    file.close();

    struct Line
    {
        int index;
        ChargeSessionData session;
        RegisterUnit unit;
    };
    std::vector<Line> sessions;
    for (int i = 0; i < lines.size(); ++i) {
        // Skipped lines, such as the header and the empty piece after the last newline, stay in
        // the list and are written back unchanged. The newline is added because headerLine() ends
        // in one and the split pieces do not.
        if (lines[i].split(QLatin1Char(';')).size() < 12 || lines[i] + QLatin1Char('\n') == headerLine())
            continue;
        Line line{i, {}, RegisterUnit::Unknown};
        parseSessionLine(line.session, lines[i]);
        line.unit = registerUnitOf(line.session);
        sessions.push_back(line);
    }
    // A session of no energy says nothing by itself: one meter counts on from session to
    // session, so its start lies nearest the end before it (or its end the start after it) in
    // its own unit.
    const auto inKiloWattHours = [](const Line& line, double value) {
        return line.unit == RegisterUnit::WattHours ? value / 1000 : value;
    };
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        Line& line = sessions[i];
        if (line.unit != RegisterUnit::Unknown || (line.session.meterStart == 0 && line.session.meterEnd == 0))
            continue;
        // NAN stands for no neighbour found, since 0 is a possible register value.
        double neighbour = NAN, own = NAN;
        for (std::size_t j = i; j-- > 0;)
            if (sessions[j].unit != RegisterUnit::Unknown) {
                neighbour = inKiloWattHours(sessions[j], sessions[j].session.meterEnd);
                own = line.session.meterStart;
                break;
            }
        if (std::isnan(neighbour))
            for (std::size_t j = i + 1; j < sessions.size(); ++j)
                if (sessions[j].unit != RegisterUnit::Unknown) {
                    neighbour = inKiloWattHours(sessions[j], sessions[j].session.meterStart);
                    own = line.session.meterEnd;
                    break;
                }
        // With 1208 kWh before it, a start of 1208000 lies nearer as 1208 and is taken as Wh. On a
        // tie the line stays undecided and is not converted. A line settled here serves as a
        // neighbour for those after it.
        if (!std::isnan(neighbour) && std::fabs(own / 1000 - neighbour) < std::fabs(own - neighbour))
            line.unit = RegisterUnit::WattHours;
    }

    int converted = 0;
    for (Line& line : sessions) {
        if (line.unit != RegisterUnit::WattHours)
            continue;
        line.session.meterStart /= 1000;
        line.session.meterEnd /= 1000;
        // sessionLine() ends in a newline and the join below adds one, so it is cut off here to
        // avoid blank lines.
        lines[line.index] = sessionLine(line.session).chopped(1);
        ++converted;
    }
    if (converted == 0)
        return;

    // The file as it was stays beside it; an earlier backup is the older original and stays.
    const QString backup = filePath() + QStringLiteral(".bak");
    // The copy has to exist before the rewrite. If it cannot be made, the history stays as it is
    // and the next construction tries again.
    if (!QFile::exists(backup) && !QFile::copy(filePath(), backup)) {
        qWarning().noquote() << "[CSVDataCollector] Could not keep the history file before converting it to" << backup;
        return;
    }
    // QSaveFile writes to a temporary file and replaces the history only on commit(), so a failed
    // write or a crash midway leaves the old file whole.
    QSaveFile rewritten(filePath());
    if (!rewritten.open(QIODevice::WriteOnly) || rewritten.write(lines.join(QLatin1Char('\n')).toUtf8()) < 0 ||
        !rewritten.commit()) {
        qWarning().noquote() << "[CSVDataCollector] Could not convert the history file's meter registers to kWh";
        return;
    }
    qInfo().noquote() << "[CSVDataCollector] Converted the meter registers of" << converted
                      << "history lines from Wh to kWh, the file before is kept as" << backup;
}

CSVDataCollector::~CSVDataCollector() { qInfo().noquote() << "virtual CSVDataCollector::~CSVDataCollector()"; }

// The header goes along with the line because a cleared file has none. ChargeStatisticHistory
// drops its persisted copy of the session on true, so true must mean that the line was added.
bool CSVDataCollector::writeSession(const ChargeSessionData& session)
{
    if (addLine(headerLine(), sessionLine(session)))
        return true;
    qWarning().noquote() << "Failed to add line of session" << session.sessionId;
    return false;
}

bool CSVDataCollector::clear()
{
    qInfo().noquote() << "bool CSVDataCollector::clear()";
    // A failed delete is only logged; the result is that of creating the file again.
    if (!deleteFile())
        qWarning().noquote() << "failed to delete csv file";
    createSinkPath(QDir(QFileInfo(filePath()).absolutePath()).absolutePath());
    return createSinkFile(QStringLiteral("history_v2.csv"));
}
