/*
 * Prepares the files that a product setup reads, inside the scratch root of the shared station. A
 * brand is a feature list in its own directory, chosen by the "branding" link, so a later
 * makeBrand switches the brand for objects created after it.
 */
#include "SetupFixture.h"

#include "setup/CBaseConfiguration.h"
#include "stationtest/Station.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace setuptest {

std::unique_ptr<cBranding> makeBrand(const QString& name, const QString& vendor)
{
    const stationtest::ScratchRoot& root = stationtest::station().root;
    const QJsonObject models{{QStringLiteral("MIDMeter"), QStringLiteral("Model-MID")},
                             {QStringLiteral("ERK"), QStringLiteral("Model-ERK")},
                             {QStringLiteral("NoMeter"), QStringLiteral("Model-Plain")}};
    const QJsonArray features{
        QJsonObject{{QStringLiteral("feature"), QStringLiteral("OCPP_VendorName")},
                    {QStringLiteral("enabled"), true},
                    {QStringLiteral("value"), vendor}},
        QJsonObject{{QStringLiteral("feature"), QStringLiteral("ProductModelNamePerVariant")},
                    {QStringLiteral("enabled"), true},
                    {QStringLiteral("value"), QString::fromUtf8(QJsonDocument(models).toJson(QJsonDocument::Compact))}}};
    root.writeFile(QStringLiteral("/media/persistence/config/brands/") + name + QStringLiteral("/featurelist.json"),
                   QJsonDocument(features).toJson());
    const QString link = root.file(QStringLiteral("/media/persistence/config/branding"));
    // QFile::link does not replace an existing link, so the old one has to go first. The relative
    // target resolves beside the link and so stays inside the scratch root.
    QFile::remove(link);
    QFile::link(QStringLiteral("brands/") + name, link);
    return std::make_unique<cBranding>();
}

QString writeSetupFile(const QByteArray& content)
{
    const QString path = CFileBasedSetup::DefaultPath();
    QFile::remove(path);
    stationtest::station().root.writeFile(QStringLiteral("/media/persistence/config/etc/config/ocpp.config"), content);
    return path;
}

} // namespace setuptest
