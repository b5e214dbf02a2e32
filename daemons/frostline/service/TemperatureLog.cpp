/*
 * Names, copies and formats the tab-separated temperature log and fetches the light reading that
 * goes into it. It keeps no state between calls and does not write the log itself: the caller runs
 * keepCopy first, writes header to a fresh file at logPath, then appends what formatRow returns.
 * The columns of header and the values of formatRow must stay in the same order.
 */
#include "service/TemperatureLog.h"

#include "core/PeerTexts.h"

#include "clients/syscontrol/CLEDControllerDBusInterface.h"
#include "station/runtime.h"

#include <QDBusConnection>
#include <QDebug>
#include <QFile>

namespace temperaturelog {

namespace {
const QString kSystemController = QStringLiteral("de.Velmora.systemController");
// Where the system controller serves its LED controller to every other client.
const QString kLedControllerPath = QStringLiteral("/LEDController");
// A hanging system controller must not hold derating up for the bus's default 25 s.
constexpr int kLightReadTimeoutMs = 2000;
constexpr int kOldLogs = 11;
const char kSeparator = '\t';

QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 1);
}
} // namespace

QString logPath()
{
    return station::qpath(QStringLiteral("/media/statistic/temperatures.csv"));
}

QString oldLogPath(int n)
{
    return station::qpath(QString::asprintf("/media/statistic/temperatures_old%d.csv", n));
}

void keepCopy()
{
    const QString current = logPath();
    if (!QFile::exists(current))
        return;
    // With old0 to old3 present the copy becomes old4; a gap left by a deleted file is filled
    // first.
    for (int n = 0; n < kOldLogs; ++n) {
        if (!QFile::exists(oldLogPath(n))) {
            QFile::copy(current, oldLogPath(n));
            return;
        }
    }
    const QString last = oldLogPath(kOldLogs - 1);
    qInfo().noquote() << "[cDerating] Remove file: " + last;
    // QFile::copy does not overwrite, so the last name has to be cleared first; old0 to old9 stay
    // as they are.
    QFile::remove(last);
    QFile::copy(current, last);
}

QByteArray header()
{
    return QByteArrayLiteral("Time\tHMI\tDEV\tHUMI\tILLU\tCPU\tEMMC\tInputPath\tOutputPath\tMCU\tRelais\tReduction\n");
}

QByteArray formatRow(const QDateTime& utc, const Row& row)
{
    QByteArray line = utc.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")).toLatin1();
    // Eleven values follow the time, matching the header's twelve columns; 21.26 is written as
    // 21.3.
    for (double value : {row.hmi, row.dev, row.humidity, row.light, row.cpu, row.emmc, row.inputPath, row.outputPath,
                         row.mcu, row.relais, row.reduction}) {
        line += kSeparator;
        line += number(value);
    }
    line += '\n';
    return line;
}

double ambientLightLevel()
{
    const QDBusConnection bus = station::connectPrivateBus(QStringLiteral("/"));
    CLEDControllerDBusInterface controller(kSystemController, kLedControllerPath, bus);
    if (!controller.isValid() || !controller.connection().isConnected()) {
        qCritical() << "[cDerating] LEDController not responding!";
        return -1.0;
    }
    controller.setTimeout(kLightReadTimeoutMs);
    return peertexts::lightLevel(controller.ambientLightLevelDetails());
}

} // namespace temperaturelog
