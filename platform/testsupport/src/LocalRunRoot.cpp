#include "stationtest/LocalRunRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <iostream>

namespace stationtest {

void endLocalRunRoot(const QString& root, const QString& runOutput)
{
    if (root.isEmpty())
        return;
    if (!::testing::Test::HasFailure()) {
        // Kept on request too, to compare a passing run's logs with a failed one's.
        if (!qEnvironmentVariableIsSet("STATION_KEEP_SCRATCH"))
            QDir(root).removeRecursively();
        return;
    }
    QFile output(root + QStringLiteral("/station.out"));
    if (output.open(QIODevice::WriteOnly))
        output.write(runOutput.toUtf8());
    std::cerr << "[stationtest] the failed test's station folder is kept: " << root.toStdString()
              << " (station.out, station.log, csms.log, run/)" << std::endl;
}

} // namespace stationtest
