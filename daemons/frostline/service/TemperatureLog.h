#pragma once
// The temperature log's file work: the copies kept of earlier logs, the header and the rows
// (tab-separated, one decimal, UTC time), and the ambient light level of its "ILLU" column.

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace temperaturelog {

struct Row
{
    double hmi = 0.0;
    double dev = 0.0;
    double humidity = 0.0;
    double light = 0.0;
    double cpu = 0.0;
    double emmc = 0.0;
    double inputPath = 0.0;
    double outputPath = 0.0;
    double mcu = 0.0;
    double relais = 0.0;
    double reduction = 0.0;
};

QString logPath();
// The name of earlier log n (0 to 10).
QString oldLogPath(int n);
// Copies the current log, if any, to the first free earlier-log name; with all eleven taken,
// the last one is replaced.
void keepCopy();
QByteArray header();
QByteArray formatRow(const QDateTime& utc, const Row& row);
// "LevelLux" of the system controller's light details; -1.0 when it cannot be read.
double ambientLightLevel();

} // namespace temperaturelog
