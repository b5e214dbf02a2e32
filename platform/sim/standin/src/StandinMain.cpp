/*
 * Builds the engine in a fixed order: layout first, then the built-in defaults, the scenario
 * files, the names to leave out, and only then the start on the bus. Later steps work on what
 * earlier ones set up, so a scenario can replace a default. A failed step is logged and ends the
 * program with 1, a bad command line with 2; otherwise the event loop's result is returned.
 */
#include "StandinMain.h"

#include "MeterFeed.h"
#include "Standin.h"

#include "station/runtime.h"

#include "CProcess.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <memory>

namespace standin {

int runStandin(int argc, char** argv, const char* name, const QString& controlService)
{
    CProcess app(argc, argv);
    app.setApplicationName(QString::fromLatin1(name));
    app.setupSignalHandler(QString::fromLatin1(name));

    QStringList scenarios;
    QStringList without;
    bool metering = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // An option at the very end has no value to take, so it falls through to the usage message
        // and exit code 2.
        if (args.at(i) == QLatin1String("--scenario") && i + 1 < args.size()) {
            scenarios.append(args.at(++i));
        } else if (args.at(i) == QLatin1String("--without") && i + 1 < args.size()) {
            without.append(args.at(++i));
        } else if (args.at(i) == QLatin1String("--metering")) {
            metering = true;
        } else {
            qCritical("[Standin] usage: %s [--scenario FILE]... [--without SERVICE]... [--metering]", name);
            return 2;
        }
    }

    standin::Standin standin;
    standin.setControlService(controlService);
    QFile layout(QStringLiteral(":/standin/layout.txt"));
    QString error;
    if (!layout.open(QIODevice::ReadOnly) || !standin.load(QString::fromUtf8(layout.readAll()), &error)) {
        qCritical("[Standin] %s", qPrintable(error));
        return 1;
    }
    const QDir defaults(QStringLiteral(":/standin/defaults"));
    // Sorted by name, so that the order in which the files are applied does not depend on the
    // directory listing.
    for (const QString& name : defaults.entryList(QDir::Files, QDir::Name)) {
        if (!standin.applyScenarioFile(defaults.filePath(name), &error)) {
            qCritical("[Standin] %s", qPrintable(error));
            return 1;
        }
    }
    for (const QString& scenario : scenarios) {
        if (!standin.applyScenarioFile(scenario, &error)) {
            qCritical("[Standin] %s", qPrintable(error));
            return 1;
        }
    }
    // Done before start(), so that these names do not show up on the bus even for a moment.
    for (const QString& service : without) {
        if (!standin.setServiceRegistered(service, false, &error)) {
            qCritical("[Standin] --without %s: %s", qPrintable(service), qPrintable(error));
            return 1;
        }
    }
    if (!standin.start(&error)) {
        qCritical("[Standin] %s", qPrintable(error));
        return 1;
    }
    // Declared after the engine and therefore destroyed before it, as the feed holds on to one of
    // the engine's interfaces.
    std::unique_ptr<MeterFeed> feed;
    ServedInterface* emm = standin.find(QStringLiteral("de.velmorakro.emm"));
    // A layout without this interface gives null, and --metering then has no effect.
    if (metering && emm) {
        feed = std::make_unique<MeterFeed>(*emm, station::connectPrivateBus(QStringLiteral("standin:metering")));
        feed->start();
    }
    qInfo("[Standin] serving %s", qPrintable(standin.services().join(QStringLiteral(", "))));
    app.onInitDone();
    return app.exec();
}

} // namespace standin
