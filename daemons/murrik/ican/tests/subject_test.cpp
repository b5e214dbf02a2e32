// The SECC leaf certificate's subject: kept in persistency without surviving a factory reset,
// announced once at start-up, silent on writes.

#include "PowerBoardFixture.h"

using icantest::PowerBoard;
using stationtest::LogCapture;

namespace {

using Subject = PowerBoard;

TEST_F(Subject, WritesStoreWithoutAnnouncing)
{
    LogCapture capture;
    application->setProperty("propSeccLeafSubjectCountry", QStringLiteral("DE"));
    application->setProperty("propSeccLeafSubjectOrganization", QStringLiteral("Example Energy"));
    EXPECT_EQ(application->property("propSeccLeafSubjectCountry").toString(), QStringLiteral("DE"));
    EXPECT_EQ(application->property("propSeccLeafSubjectOrganization").toString(), QStringLiteral("Example Energy"));
    EXPECT_EQ(vault.texts.value(QStringLiteral("SeccLeafSubjectCountry")),
              qMakePair(QStringLiteral("DE"), PersClient::SurviveFlagCleared));
    EXPECT_EQ(vault.texts.value(QStringLiteral("SeccLeafSubjectOrganization")).first, QStringLiteral("Example Energy"));
    EXPECT_TRUE(log->named(QStringLiteral("sigSeccLeaf")).isEmpty());
    EXPECT_TRUE(capture.contains(QStringLiteral("[ciCanApplication] Storing new SeccLeafSubjectCountry value : DE  to Persistency")))
        << capture.dump().toStdString();
}

TEST_F(Subject, StartUpReadsOrganizationFirstAndAnnouncesBothEvenWhenEmpty)
{
    EXPECT_EQ(application->property("propSeccLeafSubjectCountry").toString(), QString());
    application->onPersistencyInitialized();
    EXPECT_EQ(log->named(QStringLiteral("sigSeccLeaf")),
              (QStringList{"sigSeccLeafSubjectOrganizationChanged()", "sigSeccLeafSubjectCountryChanged()"}));

    vault.texts[QStringLiteral("SeccLeafSubjectCountry")] = {QStringLiteral("AT"), PersClient::SurviveFlagCleared};
    vault.texts[QStringLiteral("SeccLeafSubjectOrganization")] = {QStringLiteral("Org"), PersClient::SurviveFlagCleared};
    log->take();
    application->onPersistencyInitialized();
    EXPECT_EQ(log->named(QStringLiteral("sigSeccLeaf")),
              (QStringList{"sigSeccLeafSubjectOrganizationChanged(Org)", "sigSeccLeafSubjectCountryChanged(AT)"}));
    EXPECT_EQ(application->property("propSeccLeafSubjectCountry").toString(), QStringLiteral("AT"));

    // A failed read leaves the empty default and still announces it.
    vault.readFails = true;
    log->take();
    application->onPersistencyInitialized();
    EXPECT_EQ(log->named(QStringLiteral("sigSeccLeaf")),
              (QStringList{"sigSeccLeafSubjectOrganizationChanged()", "sigSeccLeafSubjectCountryChanged()"}));
    EXPECT_EQ(application->property("propSeccLeafSubjectOrganization").toString(), QString());
}

TEST_F(Subject, RegistrationOnTheBusRepeatsAnAnnouncementMadeBefore)
{
    application->onInterfaceRegistered();
    EXPECT_TRUE(log->named(QStringLiteral("sigSeccLeaf")).isEmpty());
    vault.texts[QStringLiteral("SeccLeafSubjectCountry")] = {QStringLiteral("DE"), PersClient::SurviveFlagCleared};
    application->onPersistencyInitialized();
    log->take();
    application->onInterfaceRegistered();
    EXPECT_EQ(log->named(QStringLiteral("sigSeccLeaf")),
              (QStringList{"sigSeccLeafSubjectOrganizationChanged()", "sigSeccLeafSubjectCountryChanged(DE)"}));
}

} // namespace
