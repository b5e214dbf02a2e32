// The history file's lines: written and read without the file, so they can be fuzzed alone.
#include "CSVDataCollector.h"

#include <QDebug>
#include <QStringList>

#include <cmath>

namespace {

const QString kHeader = QStringLiteral("SessionID;StartDateTime;MeterStart(kWh);MeterEnd(kWh);EnergyConsumption(Wh);"
                                       "Duration(s);AuthorizationCause;AuthorizationToken;VehicleBrand;VehicleModel;"
                                       "VehicleName;ChargingCost");
constexpr int kFields = 12;

// The format has no escaping: a text keeps its line and its fields only without separators,
// quotes and line breaks.
QString quoted(QString text)
{
    text.replace(QLatin1Char(';'), QLatin1Char(','));
    text.remove(QLatin1Char('"'));
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString unquoted(QString text) { return text.remove(QLatin1Char('"')); }
double numberOf(const QString& text) { return text.trimmed().toDouble(); }
int integerOf(const QString& text) { return text.trimmed().toInt(); }

// How far a number written with 6 significant digits may lie from the value it stands for.
double resolutionOf(double value)
{
    return value == 0 ? 0 : std::pow(10.0, std::floor(std::log10(std::fabs(value))) - 5);
}

// Whether the registers' difference, taken in the unit of `factor` Wh, gives the session's
// energy: within what the file's 6 digits keep, and a little more since the energy is counted
// apart from the meter's registers.
bool energyFits(const ChargeSessionData& s, double factor)
{
    const double registers = std::max(std::fabs(s.meterStart), std::fabs(s.meterEnd));
    const double tolerance = factor * resolutionOf(registers) + resolutionOf(s.energy) + 0.05 * std::fabs(s.energy) + 1;
    return std::fabs((s.meterEnd - s.meterStart) * factor - s.energy) <= tolerance;
}

} // namespace

QString CSVDataCollector::number(double value) { return QString::number(value, 'g', 6); }

QString CSVDataCollector::headerLine() { return kHeader + QLatin1Char('\n'); }

QString CSVDataCollector::sessionLine(const ChargeSessionData& s)
{
    const QStringList fields{QString::number(s.sessionId),
                             quoted(s.startTime),
                             number(s.meterStart),
                             number(s.meterEnd),
                             number(s.energy),
                             QString::number(s.duration),
                             quoted(s.authCause),
                             quoted(s.authToken),
                             quoted(s.brand),
                             quoted(s.model),
                             quoted(s.vehicleName),
                             number(s.cost)};
    return fields.join(QLatin1Char(';')) + QLatin1Char('\n');
}

CSVDataCollector::RegisterUnit CSVDataCollector::registerUnitOf(const ChargeSessionData& s)
{
    if (s.meterStart == 0 && s.meterEnd == 0)
        return RegisterUnit::Unknown;
    const bool wattHours = energyFits(s, 1);
    const bool kiloWattHours = energyFits(s, 1000);
    if (wattHours == kiloWattHours)
        return RegisterUnit::Unknown;
    return wattHours ? RegisterUnit::WattHours : RegisterUnit::KiloWattHours;
}

void CSVDataCollector::parseSessionLine(ChargeSessionData& s, const QString& line)
{
    const QStringList parts = line.split(QLatin1Char(';'));
    if (parts.size() < kFields) {
        qCritical().noquote() << "only " + QString::number(parts.size()) + " items in csv line";
        return;
    }
    s.sessionId = integerOf(parts[0]);
    s.startTime = unquoted(parts[1]);
    s.meterStart = numberOf(parts[2]);
    s.meterEnd = numberOf(parts[3]);
    s.energy = numberOf(parts[4]);
    s.duration = integerOf(parts[5]);
    s.authCause = unquoted(parts[6]);
    s.authToken = unquoted(parts[7]);
    s.brand = unquoted(parts[8]);
    s.model = unquoted(parts[9]);
    s.vehicleName = unquoted(parts[10]);
    s.cost = numberOf(parts[11]);
}

