/*
 * Builds the whole DBC text in one string, walking the message rows and rescanning the signal
 * table for each of them, so the signal rows need no grouping by message.
 */
#include "bus/ciCanDbc.h"

#include "bus/ciCanTables.h"

QString ciCanDbcSignalName(quint32 signal)
{
    return QStringLiteral("S%1").arg(signal);
}

QString ciCanDbcText()
{
    QString text = QStringLiteral("VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: PWR KOM\n\n");
    // Starts at 1 because row 0 stands for no message and must not become a BO_ block.
    for (int i = 1; i <= kIcanMessageCount; ++i) {
        const ciCanMessageDef& m = ciCanMessageTable[i];
        text += QStringLiteral("BO_ %1 M%2_%3: %4 %5\n")
                    .arg(m.canId)
                    .arg(i)
                    .arg(QString::fromLatin1(m.name))
                    .arg(m.dlc)
                    .arg(m.sender == kIcanNodePwr ? QStringLiteral("PWR") : QStringLiteral("KOM"));
        for (const ciCanSignalDef& s : ciCanSignalTable) {
            if (s.message != quint32(i))
                continue;
            // In DBC, @1 is Intel order and + is unsigned; factor 1 with offset 0 keeps values
            // raw.
            text += QStringLiteral(" SG_ %1 : %2|%3@1+ (1,0) [0|0] \"\" %4\n")
                        .arg(ciCanDbcSignalName(s.signal))
                        .arg(s.startBit)
                        .arg(s.length)
                        .arg(m.receiver == kIcanNodePwr ? QStringLiteral("PWR") : QStringLiteral("KOM"));
        }
        text += QLatin1Char('\n');
    }
    return text;
}
