#pragma once
// The iCAN tables as DBC text, for outside tools (signals named S<number>, raw values).

#include <QString>

QString ciCanDbcText();
// The DBC name of a signal.
QString ciCanDbcSignalName(quint32 signal);
