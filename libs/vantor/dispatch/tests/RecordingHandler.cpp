#include "RecordingHandler.h"

#include <QJsonDocument>

#include <cstdio>

namespace vantor::test {

void CRecordingHandler::record(const char* operation, const QJsonArray& arguments)
{
    const QString line = QStringLiteral("%1 %2").arg(QLatin1String(operation),
                                                     QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    calls.append(line);
    lastRequest = sender();
    if (print) {
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (onCall)
        onCall(QLatin1String(operation));
}

} // namespace vantor::test
