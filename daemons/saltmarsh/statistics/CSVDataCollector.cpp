#include "CSVDataCollector.h"

#include "station/runtime.h"

#include <QDebug>

CSVDataCollector::CSVDataCollector(QObject* parent)
    : DataCollector(station::qpath(QStringLiteral("/media/statistic/csv")), QStringLiteral("history_v2.csv"), parent)
{
    if (!fileExists())
        qWarning().noquote() << "Data colector not ready yet.";
}

CSVDataCollector::~CSVDataCollector() { qInfo().noquote() << "virtual CSVDataCollector::~CSVDataCollector()"; }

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
    if (!deleteFile())
        qWarning().noquote() << "failed to delete csv file";
    createSinkPath(QDir(QFileInfo(filePath()).absolutePath()).absolutePath());
    return createSinkFile(QStringLiteral("history_v2.csv"));
}
