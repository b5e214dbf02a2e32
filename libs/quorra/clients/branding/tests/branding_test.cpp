// Brand and feature flags read from a scratch station tree: a symlinked branding directory,
// the brand list, the feature list and a stub brand-switch script.

#include "clients/branding/cBranding.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

const char* const kBrands = R"([
  {"Id": 1, "Brand": "brandA", "FullName": "Brand A GmbH"},
  {"Id": 2, "Brand": "brandB", "FullName": "Brand B AG"},
  {"Id": 3, "Brand": "noFullName"},
  {"Id": 4, "Brand": "twice", "FullName": "Twice first"},
  {"Id": 5, "Brand": "twice", "FullName": "Twice second"},
  {"Id": 6, "Brand": "sameIdFirst", "FullName": "Same first"},
  {"Id": 6, "Brand": "sameIdSecond", "FullName": "Same second"},
  {"Id": 7, "Brand": "$(touch pwned); echo", "FullName": "Odd"}
])";

class Branding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = std::make_unique<stationtest::ScratchRoot>();
        ASSERT_TRUE(root->makeDir("/media/persistence/config/brands/brandA"));
        ASSERT_TRUE(root->makeDir("/media/persistence/config/brands/brandB"));
        ASSERT_TRUE(root->makeDir("/usr/bin"));
        ASSERT_TRUE(root->makeDir("/tmp"));
        linkBrand("brands/brandA");
        ASSERT_TRUE(root->writeFile("/etc/config/default/etc/config/brands.json", kBrands));
        writeFeatures(R"([{"feature": "PowerSaving", "enabled": true, "value": "A"}])");
        capture.clear();
    }

    void linkBrand(const QString& target)
    {
        const QString link = root->file("/media/persistence/config/branding");
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(target, link));
    }

    void writeFeatures(const QByteArray& text)
    {
        ASSERT_TRUE(root->writeFile("/media/persistence/config/brands/brandA/featurelist.json", text));
    }

    // The stub records its working directory and arguments, one per line.
    void writeScript(const QString& body)
    {
        const QString path = root->file("/usr/bin/branding.sh");
        ASSERT_TRUE(root->writeFile("/usr/bin/branding.sh",
                                    ("#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > \""
                                     + root->file("/tmp/script.args") + "\"\n" + body + "\n")
                                        .toUtf8()));
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }

    QStringList scriptArgs() const
    {
        return QString::fromUtf8(root->readFile("/tmp/script.args")).split('\n', Qt::SkipEmptyParts);
    }

    QStringList log() const { return capture.lines(); }

    std::unique_ptr<stationtest::ScratchRoot> root;
    stationtest::LogCapture capture;
};

// ---- feature list ----

struct FeatureCase
{
    const char* name;
    const char* list;
    cBranding::eFeatures feature;
    bool enabled;
    const char* value;
};

class BrandingFeatures : public Branding, public ::testing::WithParamInterface<FeatureCase>
{
};

TEST_P(BrandingFeatures, ReadsFlagAndValueOfTheLastLine)
{
    const FeatureCase& c = GetParam();
    writeFeatures(c.list);
    cBranding branding;
    EXPECT_EQ(branding.checkFeature(c.feature), c.enabled);
    EXPECT_EQ(branding.getFeatureValue(c.feature), QString::fromUtf8(c.value));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BrandingFeatures,
    ::testing::Values(
        FeatureCase{"enabledWithValue", R"([{"feature":"CEM","enabled":true,"value":"x"}])", cBranding::CEM, true, "x"},
        FeatureCase{"laterLineWins",
                    R"([{"feature":"CEM","enabled":true,"value":"x"},{"feature":"CEM","enabled":false,"value":"y"}])",
                    cBranding::CEM, false, "y"},
        FeatureCase{"missingEnabledIsOff", R"([{"feature":"CEM","value":"x"}])", cBranding::CEM, false, "x"},
        FeatureCase{"missingValueIsEmpty", R"([{"feature":"CEM","enabled":true}])", cBranding::CEM, true, ""},
        FeatureCase{"textEnabledIsOff", R"([{"feature":"CEM","enabled":"true","value":"x"}])", cBranding::CEM, false, "x"},
        FeatureCase{"numberValueIsEmpty", R"([{"feature":"CEM","enabled":true,"value":5}])", cBranding::CEM, true, ""},
        FeatureCase{"unmentionedIsOff", R"([{"feature":"CEM","enabled":true,"value":"x"}])", cBranding::PowerSaving, false, ""},
        FeatureCase{"lowerCaseNameIsNoFeature",
                    R"([{"feature":"cem","enabled":true,"value":"a"},{"feature":"CEM_Modle","enabled":false,"value":"b"}])",
                    cBranding::__NO_FEATURE, false, "b"},
        FeatureCase{"lowerCaseNameLeavesTheFeatureOff", R"([{"feature":"cem","enabled":true}])", cBranding::CEM, false, ""},
        FeatureCase{"qualifiedNameIsNoFeature", R"([{"feature":"cBranding::CEM","enabled":true}])", cBranding::CEM, false, ""},
        FeatureCase{"lastEnumerator", R"([{"feature":"Default_GM_State_Off","enabled":true,"value":"1"}])",
                    cBranding::Default_GM_State_Off, true, "1"},
        FeatureCase{"nonObjectLinesAreNoFeature", R"([5, "CEM", {"feature":"CEM","enabled":true}])", cBranding::CEM, true, ""},
        FeatureCase{"objectDocumentStoresNothing", R"({"feature":"CEM","enabled":true})", cBranding::CEM, false, ""},
        FeatureCase{"brokenDocumentStoresNothing", R"([{"feature":"CEM","enabled":true})", cBranding::CEM, false, ""}),
    [](const ::testing::TestParamInfo<FeatureCase>& info) { return info.param.name; });

TEST_F(Branding, MissingFeatureListLeavesEverythingOff)
{
    QFile::remove(root->file("/media/persistence/config/brands/brandA/featurelist.json"));
    cBranding branding;
    EXPECT_FALSE(branding.checkFeature(cBranding::PowerSaving));
    EXPECT_TRUE(log().contains(
        QStringLiteral("void cBranding::initCurrentBrandFeatureList()  Could not open file: FeatureList")))
        << log().join('\n').toStdString();
}

// ---- brand name, id and list ----

TEST_F(Branding, NamesTheBrandAfterTheLinkedDirectory)
{
    cBranding branding;
    EXPECT_EQ(branding.getCurrentBrandName(), QStringLiteral("brandA"));
    EXPECT_EQ(branding.getCurrentBrandId(), 1);
    EXPECT_EQ(branding.getCurrentBrandFullname(), QStringLiteral("Brand A GmbH"));
    EXPECT_EQ(branding.getCurrentBrandData(), QString());
    EXPECT_TRUE(branding.checkFeature(cBranding::PowerSaving));
    EXPECT_EQ(log(), (QStringList{
                         QStringLiteral("void cBranding::initCurrentBrandName() Current brand is \"brandA\""),
                         QStringLiteral("void cBranding::initBrandsList() brands list size:  8"),
                         QStringLiteral("void cBranding::initBrandsList() current brand Id:  1  and Fullname:  \"Brand A GmbH\""),
                     }));
}

TEST_F(Branding, MissingBrandingDirectory)
{
    QFile::remove(root->file("/media/persistence/config/branding"));
    cBranding branding;
    EXPECT_EQ(branding.getCurrentBrandName(), QStringLiteral("BrandNotExist"));
    EXPECT_EQ(branding.getCurrentBrandId(), -1);
    EXPECT_EQ(branding.getCurrentBrandFullname(), QStringLiteral("BrandNotExist"));
    EXPECT_FALSE(branding.checkFeature(cBranding::PowerSaving));
    const QStringList lines = log();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("void cBranding::initCurrentBrandName() branding directory does not exist"));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("void cBranding::initBrandsList() current brand Id:  4294967295  and Fullname:  \"BrandNotExist\"")));
}

TEST_F(Branding, MissingOrBrokenBrandList)
{
    for (const char* content : {static_cast<const char*>(nullptr), "{\"Id\":1}", "[{"}) {
        if (content)
            ASSERT_TRUE(root->writeFile("/etc/config/default/etc/config/brands.json", content));
        else
            QFile::remove(root->file("/etc/config/default/etc/config/brands.json"));
        cBranding branding;
        EXPECT_EQ(branding.getCurrentBrandName(), QStringLiteral("brandA"));
        EXPECT_EQ(branding.getCurrentBrandId(), -1);
        EXPECT_EQ(branding.getCurrentBrandFullname(), QString());
        EXPECT_EQ(branding.getBrandNameById(1), QStringLiteral("BrandNotExist"));
        EXPECT_EQ(branding.getBrandFullnameById(1), QStringLiteral("BrandNotExist"));
        EXPECT_EQ(branding.getBrandIdByName(QStringLiteral("brandA")), -1);
    }
    EXPECT_TRUE(log().contains(QStringLiteral("void cBranding::initBrandsList()  Could not open file: BrandsListFile")));
}

TEST_F(Branding, LookupsTakeTheLastNameAndTheFirstId)
{
    cBranding branding;
    EXPECT_EQ(branding.getBrandIdByName(QStringLiteral("twice")), 5);
    EXPECT_EQ(branding.getBrandIdByName(QStringLiteral("BrandA")), -1);
    EXPECT_EQ(branding.getBrandNameById(6), QStringLiteral("sameIdFirst"));
    EXPECT_EQ(branding.getBrandFullnameById(6), QStringLiteral("Same first"));
    EXPECT_EQ(branding.getBrandNameById(99), QStringLiteral("BrandNotExist"));
    EXPECT_EQ(branding.getBrandFullnameById(3), QString());
}

TEST_F(Branding, AnswersFromMemoryAfterConstruction)
{
    cBranding branding;
    QDir(root->file("/media/persistence/config/brands")).removeRecursively();
    QFile::remove(root->file("/etc/config/default/etc/config/brands.json"));
    EXPECT_TRUE(branding.checkFeature(cBranding::PowerSaving));
    EXPECT_EQ(branding.getFeatureValue(cBranding::PowerSaving), QStringLiteral("A"));
    EXPECT_EQ(branding.getBrandNameById(2), QStringLiteral("brandB"));
}

// ---- brand switch ----

TEST_F(Branding, SwitchRunsTheScriptAndKeepsTheFeatures)
{
    writeScript(QStringLiteral("exit 0"));
    ASSERT_TRUE(root->writeFile("/media/persistence/config/brands/brandB/featurelist.json",
                                R"([{"feature": "CEM", "enabled": true, "value": "B"}])"));
    linkBrand("brands/brandB");
    cBranding branding;
    ASSERT_EQ(branding.getCurrentBrandId(), 2);
    ASSERT_TRUE(branding.setCurrentBrandId(1));
    EXPECT_EQ(scriptArgs(), (QStringList{QDir(root->file("/usr/bin")).canonicalPath(), "-n", "brandA"}));
    EXPECT_EQ(branding.getCurrentBrandId(), 1);
    EXPECT_EQ(branding.getCurrentBrandName(), QStringLiteral("brandA"));
    EXPECT_EQ(branding.getCurrentBrandFullname(), QStringLiteral("Brand A GmbH"));
    // The features stay those of the brand the process started with.
    EXPECT_TRUE(branding.checkFeature(cBranding::CEM));
    EXPECT_EQ(branding.getFeatureValue(cBranding::CEM), QStringLiteral("B"));
    EXPECT_FALSE(branding.checkFeature(cBranding::PowerSaving));
    EXPECT_TRUE(log().contains(QStringLiteral("virtual bool cBranding::setCurrentBrandId(int)  executed successfully.")));
}

TEST_F(Branding, FailedScriptChangesNothing)
{
    for (const char* body : {"exit 1", "kill -9 $$"}) {
        writeScript(QString::fromLatin1(body));
        cBranding branding;
        EXPECT_FALSE(branding.setCurrentBrandId(2)) << body;
        EXPECT_EQ(branding.getCurrentBrandId(), 1);
        EXPECT_EQ(branding.getCurrentBrandName(), QStringLiteral("brandA"));
        EXPECT_EQ(branding.getCurrentBrandFullname(), QStringLiteral("Brand A GmbH"));
    }
    EXPECT_TRUE(log().contains(QStringLiteral("virtual bool cBranding::setCurrentBrandId(int)  did not execute successfully.")));
}

TEST_F(Branding, InvalidBrandDoesNotRunTheScript)
{
    writeScript(QStringLiteral("exit 0"));
    cBranding branding;
    for (int id : {99, 3}) {
        EXPECT_FALSE(branding.setCurrentBrandId(id));
        EXPECT_TRUE(log().contains(
            QStringLiteral("virtual bool cBranding::setCurrentBrandId(int)  Could not set new brand, Invalid brand Id:  %1").arg(id)));
    }
    EXPECT_FALSE(QFile::exists(root->file("/tmp/script.args")));
    EXPECT_EQ(branding.getCurrentBrandId(), 1);
}

TEST_F(Branding, MissingScript)
{
    cBranding branding;
    EXPECT_FALSE(branding.setCurrentBrandId(2));
    EXPECT_TRUE(log().contains(QStringLiteral("virtual bool cBranding::setCurrentBrandId(int) script is not available")));
}

TEST_F(Branding, BrandNameReachesTheScriptAsOneArgument)
{
    writeScript(QStringLiteral("exit 0"));
    cBranding branding;
    ASSERT_TRUE(branding.setCurrentBrandId(7));
    EXPECT_EQ(scriptArgs().mid(1), (QStringList{"-n", "$(touch pwned); echo"}));
    EXPECT_FALSE(QFile::exists(root->file("/usr/bin/pwned")));
}

class QuickBranding : public cBranding
{
public:
    explicit QuickBranding(int timeoutMs) { setScriptTimeout(timeoutMs); }
};

TEST_F(Branding, HangingScriptIsKilledAndTheBrandKept)
{
    writeScript(QStringLiteral("exec sleep 30"));
    QuickBranding branding(300);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(branding.setCurrentBrandId(2));
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(branding.getCurrentBrandName(), QStringLiteral("brandA"));
    EXPECT_TRUE(log().contains(QStringLiteral("virtual bool cBranding::setCurrentBrandId(int) waiting to finish")));
}

// ---- the process's object ----

TEST_F(Branding, InstanceIsCreatedOnceAndAgainAfterDeletion)
{
    std::vector<QPointer<cBranding>> seen(8);
    std::vector<std::unique_ptr<QThread>> threads;
    for (auto& slot : seen)
        threads.emplace_back(QThread::create([&slot] { slot = cBranding::instance(); }));
    for (auto& t : threads)
        t->start();
    for (auto& t : threads)
        t->wait();
    const QPointer<cBranding> first = cBranding::instance();
    ASSERT_FALSE(first.isNull());
    for (const auto& p : seen)
        EXPECT_EQ(p.data(), first.data());
    delete first.data();
    const QPointer<cBranding> second = cBranding::instance();
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(second->getCurrentBrandName(), QStringLiteral("brandA"));
    delete second.data();
}

} // namespace
