// The golden documents (tests/data/golden, one file per resource area, written by hand from the
// field tables): each document is read and written back byte for byte, then read with each
// required key removed and with each key of a wrong JSON type. Which keys are required and which
// are enums comes from the hand-written schemas (tests/data/schemas), not from the classes.

#include "Registry.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using ordered = nlohmann::ordered_json;

const QString kData = QStringLiteral(VANTOR_TEST_DATA);

nlohmann::json schemaOf(const std::string& className)
{
    std::ifstream in((kData + "/schemas/").toStdString() + className + ".json");
    return in ? nlohmann::json::parse(in) : nlohmann::json();
}

// An enum field: its schema, or the schema it refers to, is an enumeration of texts.
bool isEnumField(const nlohmann::json& schema, const std::string& key)
{
    const nlohmann::json& property = schema["properties"][key];
    if (property.contains("enum"))
        return true;
    if (property.contains("$ref")) {
        std::string target = property["$ref"].get<std::string>();
        target = target.substr(0, target.size() - 5); // ".json"
        return schemaOf(target).contains("enum");
    }
    return false;
}

struct Golden
{
    std::string file;
    std::string className;
    ordered document;
};

std::vector<Golden> goldenDocuments()
{
    std::vector<Golden> out;
    const QStringList files = QDir(kData + "/golden").entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        std::ifstream in((kData + "/golden/" + file).toStdString());
        const ordered all = ordered::parse(in);
        for (const auto& [name, document] : all.items())
            out.push_back({file.toStdString(), name, document});
    }
    return out;
}

QString text(const ordered& document)
{
    return QString::fromStdString(document.dump(4) + "\n");
}

struct Read
{
    bool isSet;
    bool isValid;
    nlohmann::json written;
};

Read readInto(const std::string& className, const ordered& document)
{
    auto model = vantortest::makeDocument(QString::fromStdString(className));
    model->readText(text(document));
    return {model->isSet(), model->isValid(), nlohmann::json::parse(model->text().toStdString())};
}

TEST(Golden, EveryModelClassHasAGoldenDocumentAndASchema)
{
    std::set<std::string> golden;
    for (const Golden& g : goldenDocuments()) {
        EXPECT_TRUE(golden.insert(g.className).second) << g.className << " twice";
        EXPECT_FALSE(schemaOf(g.className).is_null()) << g.className << " has no schema";
    }
    for (const QString& name : vantortest::modelClasses())
        EXPECT_TRUE(golden.count(name.toStdString())) << name.toStdString() << " has no golden document";
}

TEST(Golden, ReadAndWrittenBackByteForByte)
{
    for (const Golden& g : goldenDocuments()) {
        SCOPED_TRACE(g.file + ": " + g.className);
        auto model = vantortest::makeDocument(QString::fromStdString(g.className));
        ASSERT_TRUE(model);
        model->readText(text(g.document));
        EXPECT_EQ(model->text().toStdString(), text(g.document).toStdString());
        EXPECT_TRUE(model->isSet());
        EXPECT_TRUE(model->isValid());
        // A copy writes the same.
        EXPECT_EQ(model->copy()->text(), model->text());
    }
}

TEST(Golden, EachRequiredKeyRemoved)
{
    for (const Golden& g : goldenDocuments()) {
        const nlohmann::json schema = schemaOf(g.className);
        for (const auto& key : schema.value("required", nlohmann::json::array())) {
            const std::string k = key.get<std::string>();
            SCOPED_TRACE(g.className + " without " + k);
            ordered without = g.document;
            ASSERT_EQ(without.erase(k), 1u) << "golden document lacks a required key";
            const Read read = readInto(g.className, without);
            // A missing enum reads as a successful conversion and never invalidates.
            EXPECT_EQ(read.isValid, isEnumField(schema, k));
            EXPECT_EQ(read.written, nlohmann::json::parse(without.dump()));
            EXPECT_EQ(read.isSet, !without.empty());
        }
    }
}

TEST(Golden, EachKeyOfAWrongType)
{
    for (const Golden& g : goldenDocuments()) {
        const nlohmann::json schema = schemaOf(g.className);
        const nlohmann::json required = schema.value("required", nlohmann::json::array());
        for (const auto& item : g.document.items()) {
            const std::string k = item.key();
            SCOPED_TRACE(g.className + " with a wrong " + k);
            ordered wrong = g.document;
            // No field kind takes both: an array where a value or object belongs, an object where an array does.
            wrong[k] = item.value().is_array() ? ordered::object({{"x", 1}}) : ordered::array({1});
            ordered without = g.document;
            without.erase(k);
            const bool isRequired = std::find(required.begin(), required.end(), k) != required.end();
            const Read read = readInto(g.className, wrong);
            EXPECT_EQ(read.isValid, !isRequired || isEnumField(schema, k));
            EXPECT_EQ(read.written, nlohmann::json::parse(without.dump()));
        }
    }
}

} // namespace
