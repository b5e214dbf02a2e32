#include "process/CommandLine.h"

#include "sendal/OcppTraceLogger.h"

#include <QtGlobal>

#include <cstdlib>

namespace tessark {

namespace {

// A signed decimal read from the start of the token; what follows the digits is ignored and
// a token without a leading number reads as 0.
long leadingNumber(const QString& token)
{
    const QByteArray text = token.toLocal8Bit();
    return std::strtol(text.constData(), nullptr, 10);
}

} // namespace

TraceChoice ParseCommandLine(const QStringList& arguments)
{
    TraceChoice choice;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& token = arguments.at(i);
        if (token == QLatin1String("-netlog")) {
            if (i + 1 < arguments.size()) {
                const long port = leadingNumber(arguments.at(i + 1));
                if (port >= 1 && port <= 65534) {
                    qWarning("-netlog option not supported");
                    return choice;
                }
            }
            // The rejected value is looked at again as a token of its own.
            qCritical("Invalid parameter -netlog. Expected -netlog <portNr>");
            continue;
        }
        if (token == QLatin1String("-log")) {
            if (i + 1 >= arguments.size()) {
                qCritical("Invalid parameter -log. Expected -log path_to_file");
                return choice;
            }
            const QString& target = arguments.at(i + 1);
            if (target == QLatin1String("dlt")) {
                choice.target = TraceChoice::Dlt;
            } else {
                choice.target = TraceChoice::File;
                choice.file = target;
            }
            return choice;
        }
    }
    return choice;
}

void ApplyTraceChoice(const TraceChoice& choice)
{
    switch (choice.target) {
    case TraceChoice::Dlt:
        ocpp2::Logger::Instance().SetLoggingModeToDLT();
        break;
    case TraceChoice::File:
        ocpp2::Logger::Instance().SetLoggingModeToFile(choice.file.toLocal8Bit().constData());
        break;
    case TraceChoice::Unchanged:
        break;
    }
}

} // namespace tessark
