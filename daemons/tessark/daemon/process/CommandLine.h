#pragma once
// The daemon's command line: only the OCPP message trace can be chosen there. Network
// logging is refused; mistakes are logged and start-up goes on.

#include <QString>
#include <QStringList>

namespace tessark {

struct TraceChoice
{
    enum Target { Unchanged, Dlt, File };
    Target target = Unchanged;
    QString file;
};

// The options from the first argument on (the program name left out).
TraceChoice ParseCommandLine(const QStringList& arguments);
// Points the process-wide trace logger at the chosen target.
void ApplyTraceChoice(const TraceChoice& choice);

} // namespace tessark
