// The field pattern every document follows: reading recomputes both flags of every field,
// writing takes what is set, isValid() ANDs the required fields; the bases; the class tables.

#include "Registry.h"

#include "vantor/models/Models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QVariant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace OpenAPI;

namespace {

// Drives the documents in two ways: by class name through makeDocument(), for checks that run over
// many classes, and as concrete types where setters, single flags or object sizes matter. A table
// case goes from input text through readText() to the flags and on to text(), whose output is
// parsed by a second JSON library and compared as values. The naming checks compute each field's
// names from its key with words() and compare them with the class tables, so a new registered
// class is covered without a test of its own.
struct DocumentCase
{
    const char* className;
    const char* input;   // JSON text as a client sends it
    bool isSet;
    bool isValid;
    const char* written; // what the document writes back (compact)
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DocumentCase; without it a failing case is printed as raw bytes.
void PrintTo(const DocumentCase& c, std::ostream* os)
{
    *os << c.className << " <- " << c.input;
}

class SingleValueDocuments : public ::testing::TestWithParam<DocumentCase>
{};

TEST_P(SingleValueDocuments, FlagsAndWrittenJson)
{
    const DocumentCase& c = GetParam();
    auto document = vantortest::makeDocument(QString::fromLatin1(c.className));
    // An unregistered class name ends the case here, before the pointer is used.
    ASSERT_TRUE(document);
    document->readText(QString::fromUtf8(c.input));
    EXPECT_EQ(document->isSet(), c.isSet);
    EXPECT_EQ(document->isValid(), c.isValid);
    // An independent reader takes what the document writes.
    const nlohmann::json written = nlohmann::json::parse(document->text().toStdString());
    // Comparing parsed values ignores indentation and key order but still tells the text "7" from
    // the number 7.
    EXPECT_EQ(written, nlohmann::json::parse(c.written));
}

// These are arrays rather than pointers so that sizeof counts the bytes beyond the embedded NUL;
// users subtract 1 for the literal's own terminator.
const char kNulAfter[] = "{\"enabled\": true}\0trailing garbage";
const char kNulInside[] = "{\"enabled\": \0true}";

// Text fields take numbers and booleans too, so 7 becomes "7", and 1234567 keeps all its digits
// instead of being shortened to an exponent form. Integer fields take neither texts nor fractions.
// 4294967296 is 2 to the 32nd: cut to 32 bits it would become 0, which the row for 0 accepts as a
// proper value, so it must be refused rather than truncated. The luminosity of -1 shows that
// reading checks the type and not a sensible range. A field that fails to read is left out of the
// written document.
INSTANTIATE_TEST_SUITE_P(
    Table, SingleValueDocuments,
    ::testing::Values(
        DocumentCase{"OAIEnabled", R"({"enabled": true})", true, true, R"({"enabled": true})"},
        DocumentCase{"OAIEnabled", R"({"enabled": false})", true, true, R"({"enabled": false})"},
        DocumentCase{"OAIEnabled", R"({})", false, false, "{}"},
        DocumentCase{"OAIEnabled", R"({"enabled": null})", false, false, "{}"},
        DocumentCase{"OAIEnabled", R"({"enabled": "true"})", false, false, "{}"},
        DocumentCase{"OAIEnabled", R"({"enabled": 1})", false, false, "{}"},
        DocumentCase{"OAIEnabled", R"([{"enabled": true}])", false, false, "{}"},
        DocumentCase{"OAIEnabled", R"({"enabled": true)", false, false, "{}"},
        DocumentCase{"OAIEnabled", R"(true)", false, false, "{}"},
        DocumentCase{"OAIEnabled", R"({"enabled": true, "other": 1})", true, true, R"({"enabled": true})"},
        DocumentCase{"OAIAvailable", R"({"available": false})", true, true, R"({"available": false})"},
        DocumentCase{"OAIConfirmed", R"({"confirmed": true})", true, true, R"({"confirmed": true})"},
        DocumentCase{"OAIConnected", R"({"connected": true})", true, true, R"({"connected": true})"},
        DocumentCase{"OAIFinished", R"({"finished": false})", true, true, R"({"finished": false})"},
        DocumentCase{"OAIRequired", R"({"required": true})", true, true, R"({"required": true})"},
        DocumentCase{"OAIRequired", R"({"enabled": true})", false, false, "{}"},
        DocumentCase{"OAIProdModeEnabled", R"({"prodModeEnabled": true})", true, true, R"({"prodModeEnabled": true})"},
        DocumentCase{"OAIProdModeEnabled", R"({"prod_mode_enabled": true})", false, false, "{}"},
        DocumentCase{"OAIId", R"({"id": "7"})", true, true, R"({"id": "7"})"},
        DocumentCase{"OAIId", R"({"id": 7})", true, true, R"({"id": "7"})"},
        DocumentCase{"OAIGet_api_spec_version_200_response", R"({"version": "2.1.0"})", true, true,
                     R"({"version": "2.1.0"})"},
        DocumentCase{"OAICableDetectionStateRead", R"({"value": "detected"})", true, true, R"({"value": "detected"})"},
        DocumentCase{"OAIGeoLocation", R"({"value": 47.5})", true, true, R"({"value": "47.5"})"},
        DocumentCase{"OAIGeoLocation", R"({"value": 1234567})", true, true, R"({"value": "1234567"})"},
        DocumentCase{"OAIGeoLocation", R"({"value": true})", true, true, R"({"value": "true"})"},
        DocumentCase{"OAIGeoLocation", R"({"value": ["x"]})", false, false, "{}"},
        DocumentCase{"OAIConnectionTimeout", R"({"timeout": 60})", true, true, R"({"timeout": 60})"},
        DocumentCase{"OAIConnectionTimeout", R"({"timeout": 0})", true, true, R"({"timeout": 0})"},
        DocumentCase{"OAIConnectionTimeout", R"({"timeout": "60"})", false, false, "{}"},
        DocumentCase{"OAIConnectionTimeout", R"({"timeout": true})", false, false, "{}"},
        DocumentCase{"OAIConnectionTimeout", R"({"timeout": 60.5})", false, false, "{}"},
        DocumentCase{"OAIConnectionTimeout", R"({"timeout": 4294967296})", false, false, "{}"},
        DocumentCase{"OAILuminosity", R"({"value": 80})", true, true, R"({"value": 80})"},
        DocumentCase{"OAILuminosity", R"({"value": "16"})", false, false, "{}"},
        DocumentCase{"OAILuminosity", R"({"value": -1})", true, true, R"({"value": -1})"}));

TEST(Pattern, NulEndsTheDocument)
{
    OAIEnabled after;
    // The explicit length carries the NUL into the QString; without it fromUtf8() would stop there
    // and the trailing text would never reach the model.
    after.fromJson(QString::fromUtf8(kNulAfter, sizeof kNulAfter - 1));
    EXPECT_TRUE(after.isValid());
    EXPECT_TRUE(after.isEnabled());

    OAIEnabled inside;
    // Cut at the NUL, the text is an object without a value or closing brace, so nothing can be
    // read from it.
    inside.fromJson(QString::fromUtf8(kNulInside, sizeof kNulInside - 1));
    EXPECT_FALSE(inside.isSet());
    EXPECT_FALSE(inside.isValid());
}

TEST(Pattern, EveryReadRecomputesEveryFlag)
{
    OAIConnectionTimeout timeout(QStringLiteral(R"({"timeout": 30})"));
    ASSERT_TRUE(timeout.isValid());
    // The text "40" is not converted to a number. Both flags fall although the earlier read had
    // raised them, so a stale flag can't vouch for the old 30.
    timeout.fromJsonObject(QJsonObject{{"timeout", QStringLiteral("40")}});
    EXPECT_FALSE(timeout.is_timeout_Set());
    EXPECT_FALSE(timeout.is_timeout_Valid());
    EXPECT_EQ(timeout.getTimeout(), 30); // a failed read leaves the member
    timeout.fromJsonObject(QJsonObject{{"timeout", 40}});
    EXPECT_TRUE(timeout.is_timeout_Set());
    EXPECT_EQ(timeout.getTimeout(), 40);
    // An absent key clears the flag just as a wrong type does.
    timeout.fromJsonObject(QJsonObject{});
    EXPECT_FALSE(timeout.isSet());
    // A document with nothing set still writes an indented object with a final newline, unlike the
    // compact "{}" of OAIObject.
    EXPECT_EQ(timeout.asJson(), QStringLiteral("{\n}\n"));
}

TEST(Pattern, SettersSetOnlyTheSetFlag)
{
    OAIConnectionTimeout timeout;
    EXPECT_EQ(timeout.asJsonObject(), QJsonObject{});
    EXPECT_FALSE(timeout.isSet());
    EXPECT_FALSE(timeout.isValid());
    timeout.setTimeout(90);
    EXPECT_TRUE(timeout.is_timeout_Set());
    // Only a read raises the valid flag. A document filled through setters is therefore set and
    // can be written, yet isValid() stays false, and it can't be used to tell whether such a
    // document is complete.
    EXPECT_FALSE(timeout.is_timeout_Valid());
    EXPECT_TRUE(timeout.isSet());
    EXPECT_FALSE(timeout.isValid());
    EXPECT_EQ(timeout.asJson(), QStringLiteral("{\n    \"timeout\": 90\n}\n"));

    // initializeModel() clears the flags and nothing else.
    timeout.fromJsonObject(QJsonObject{{"timeout", 12}});
    timeout.initializeModel();
    EXPECT_FALSE(timeout.isSet());
    EXPECT_FALSE(timeout.isValid());
    EXPECT_EQ(timeout.getTimeout(), 12);
}

TEST(Pattern, CopiesAreIndependentValues)
{
    OAIGeoLocation original(QStringLiteral(R"({"value": "here"})"));
    OAIGeoLocation copy = original;
    copy.setValue(QStringLiteral("there"));
    EXPECT_EQ(original.getValue(), QStringLiteral("here"));
    // The flag came over from the original's read, and a setter does not clear it any more than it
    // raises it.
    EXPECT_TRUE(copy.is_value_Valid());
    // Clearing the copy's flags checks that the flags are separate as well, not just the value.
    copy.fromJsonObject(QJsonObject{});
    EXPECT_TRUE(original.is_value_Valid());
    OAIGeoLocation assigned;
    assigned = original;
    EXPECT_TRUE(assigned.isValid());
    EXPECT_EQ(assigned.getValue(), QStringLiteral("here"));
}

TEST(Pattern, ObjectBaseKeepsAnyObjectAndWritesCompactText)
{
    OAIObject any;
    EXPECT_FALSE(any.isSet());
    // The base has no required field that could be missing, so it is valid even while empty.
    EXPECT_TRUE(any.isValid());
    any.fromJson(QStringLiteral(R"({"b": [1, {"c": null}], "a": "x"})"));
    // QJsonObject keeps its keys sorted, which puts "a" before "b" whatever the input order.
    EXPECT_EQ(any.asJson(), QStringLiteral(R"({"a":"x","b":[1,{"c":null}]})"));
    // A text that is broken or holds no object replaces the earlier contents with an empty object,
    // whereas a typed field keeps its old value after a failed read.
    for (const char* text : {"[1, 2]", "{\"a\": ", "", "42"}) {
        any.fromJson(QString::fromLatin1(text));
        EXPECT_EQ(any.asJson(), QStringLiteral("{}")) << text;
    }
    // The base reads the whole text: a NUL after the document is not where it ends.
    for (const QString& text : {QString::fromUtf8(kNulAfter, sizeof kNulAfter - 1),
                                QString::fromUtf8(kNulInside, sizeof kNulInside - 1)}) {
        // Filling the object first makes the "{}" below prove that the failed read emptied it.
        any.fromJsonObject(QJsonObject{{"k", 1}});
        any.fromJson(text);
        EXPECT_EQ(any.asJson(), QStringLiteral("{}")) << text.toStdString();
    }
    OAIObject copy = any;
    // The copy was taken while the object was empty and must not see the key added afterwards.
    any.fromJsonObject(QJsonObject{{"k", 1}});
    EXPECT_EQ(copy.asJsonObject(), QJsonObject{});
}

TEST(Pattern, EnumBaseKeepsItsText)
{
    OAIEnum base;
    EXPECT_FALSE(base.isSet());
    EXPECT_TRUE(base.isValid());
    base.fromJson(QStringLiteral("anything"));
    EXPECT_EQ(base.asJson(), QStringLiteral("anything"));
    EXPECT_EQ(base.asJsonValue(), QJsonValue(QStringLiteral("anything")));
    // A number empties the base's text, while the derived OAIErrorStatus keeps its value when
    // given one.
    base.fromJsonValue(QJsonValue(3));
    EXPECT_EQ(base.asJson(), QString());
}

// A single-value document is its base, the value and two flags: nothing per object beyond.
TEST(Pattern, SingleValueDocumentsHoldOnlyTheValueAndTwoFlags)
{
    // Adds up base, value and two flag bytes, then rounds up to the stricter alignment. With a
    // base of 16 bytes aligned to 8, a bool gives 19 and a qint32 gives 22, and both round to 24.
    // A further member could hide in that padding, so equality bounds the size rather than proving
    // the exact layout.
    const auto expected = [](std::size_t value, std::size_t align) {
        const std::size_t raw = sizeof(OAIObject) + value + 2;
        const std::size_t a = std::max(align, alignof(OAIObject));
        return (raw + a - 1) / a * a;
    };
    EXPECT_EQ(sizeof(OAIEnabled), expected(sizeof(bool), alignof(bool)));
    EXPECT_EQ(sizeof(OAIConnectionTimeout), expected(sizeof(qint32), alignof(qint32)));
    EXPECT_EQ(sizeof(OAIId), expected(sizeof(QString), alignof(QString)));
}

// Flag stem: the key cut into words (a new word at a capital after a small letter or a digit,
// and at a capital after a capital when two small letters follow), lower case, joined by _;
// accessor stem: each word capitalised, joined.
QStringList words(const QString& key)
{
    QStringList out;
    QString word;
    for (int i = 0; i < key.size(); ++i) {
        const QChar c = key[i];
        bool split = false;
        // Skipping the first character keeps key[i - 1] in range and stops a leading capital from
        // producing an empty word.
        if (i > 0 && c.isUpper()) {
            const QChar p = key[i - 1];
            // In "plugNCharge" the C follows a capital and has "ha" after it, so N stands as its
            // own word. In "subCAs" only one letter follows the A, so "CAs" stays whole.
            split = p.isLower() || p.isDigit()
                    || (p.isUpper() && i + 2 < key.size() && key[i + 1].isLower() && key[i + 2].isLower());
        }
        // The finished word is stored before the current character is added, so the capital opens
        // the next word.
        if (split) {
            out << word;
            word.clear();
        }
        word += c;
    }
    // No capital follows the last word, so it is added here; an empty key would give a single
    // empty word.
    out << word;
    return out;
}

TEST(Pattern, WordRuleExamples)
{
    // A digit never opens a word but a capital after one does, so "Voltage1Fault" gives
    // voltage1_fault and "powerL1" gives power_l1.
    const auto flag = [](const char* key) { return words(QString::fromLatin1(key)).join('_').toLower(); };
    EXPECT_EQ(flag("ipV4GatewayAddress"), QStringLiteral("ip_v4_gateway_address"));
    EXPECT_EQ(flag("rootCA"), QStringLiteral("root_ca"));
    EXPECT_EQ(flag("subCAs"), QStringLiteral("sub_cas"));
    EXPECT_EQ(flag("plugNChargePublicEnvironment"), QStringLiteral("plug_n_charge_public_environment"));
    EXPECT_EQ(flag("latestSOC"), QStringLiteral("latest_soc"));
    EXPECT_EQ(flag("eMmcTemperature"), QStringLiteral("e_mmc_temperature"));
    EXPECT_EQ(flag("enableLfsmO"), QStringLiteral("enable_lfsm_o"));
    EXPECT_EQ(flag("thresholdOverVoltage1Fault"), QStringLiteral("threshold_over_voltage1_fault"));
    EXPECT_EQ(flag("powerL1"), QStringLiteral("power_l1"));
}

// Every row of every class table: stems by the word rule, keys in order and unique.
TEST(Pattern, EveryTableFollowsTheWordRuleAndKeyOrder)
{
    const QStringList classes = vantortest::modelClasses();
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(classes.isEmpty());
    for (const QString& name : classes) {
        const auto document = vantortest::makeDocument(name);
        const OpenAPI::detail::ModelDef* def = document->model();
        ASSERT_TRUE(def) << name.toStdString();
        EXPECT_EQ(QString::fromLatin1(def->name), name);
        QString previous;
        for (int i = 0; i < def->count; ++i) {
            const auto& f = def->fields[i];
            const QString key = QString::fromLatin1(f.key);
            const QStringList w = words(key);
            QString stem;
            // The tail of each word is lowered, so a run of capitals does not survive: "rootCA"
            // gives the stem "RootCa" and the flag "root_ca".
            for (const QString& word : w)
                stem += word.left(1).toUpper() + word.mid(1).toLower();
            EXPECT_EQ(QString::fromLatin1(f.flag), w.join('_').toLower()) << name.toStdString() << "." << f.key;
            EXPECT_EQ(QString::fromLatin1(f.stem), stem) << name.toStdString() << "." << f.key;
            // The comparison is strict, so a repeated key fails like one out of order. The first
            // key is compared with an empty string, which sorts before any key that has
            // characters. Capitals sort before small letters, as the order is by character code.
            EXPECT_LT(previous, key) << name.toStdString() << ": keys out of order at " << f.key;
            previous = key;
        }
    }
}

TEST(Pattern, EveryClassIsARegisteredMetaTypeAndItsBaseSitsAtItsStart)
{
    for (const QString& name : vantortest::modelClasses() + vantortest::enumClasses()) {
        // Qt looks types up by the name as spelled, so the qualified and the bare name each need a
        // registration.
        EXPECT_NE(QMetaType::type(("OpenAPI::" + name).toLatin1()), QMetaType::UnknownType) << name.toStdString();
        EXPECT_NE(QMetaType::type(name.toLatin1()), QMetaType::UnknownType) << name.toStdString();
    }
    // Queued signals copy the model through its metatype.
    const OAIEnabled enabled(QStringLiteral(R"({"enabled": true})"));
    const QVariant carried = QVariant::fromValue(enabled);
    const int id = QMetaType::type("OpenAPI::OAIEnabled");
    // Makes a heap copy through the type's registered copy constructor, knowing the type only by
    // its id; it has to be released with destroy() and the same id.
    void* copy = QMetaType::create(id, carried.constData());
    EXPECT_TRUE(static_cast<OAIEnabled*>(copy)->isValid());
    QMetaType::destroy(id, copy);

    OAIEnabled model;
    // Equal addresses mean that converting between a model and its base needs no pointer
    // adjustment, which untyped pointers would lose. Putting another base with data in front of
    // OAIObject would break this.
    EXPECT_EQ(static_cast<void*>(static_cast<OAIObject*>(&model)), static_cast<void*>(&model));
}

// The names the REST daemon calls.
TEST(Pattern, AccessorsTheDaemonUses)
{
    OAIEnabled enabled;
    enabled.setEnabled(true);
    EXPECT_TRUE(enabled.isEnabled() && enabled.is_enabled_Set() && !enabled.is_enabled_Valid());
    OAIProdModeEnabled prod;
    prod.setProdModeEnabled(true);
    EXPECT_TRUE(prod.isProdModeEnabled() && prod.is_prod_mode_enabled_Set() && !prod.is_prod_mode_enabled_Valid());
    OAIConnectionTimeout timeout;
    timeout.setTimeout(5);
    EXPECT_EQ(timeout.getTimeout(), 5);
    EXPECT_TRUE(timeout.is_timeout_Set() && !timeout.is_timeout_Valid());
    OAIRequired required;
    // False is a value like any other: setting it raises the set flag, as the joint check below
    // expects together with isRequired() being false.
    required.setRequired(false);
    OAIAvailable available;
    available.setAvailable(true);
    OAIConfirmed confirmed;
    confirmed.setConfirmed(true);
    OAIConnected connected;
    connected.setConnected(true);
    OAIFinished finished;
    finished.setFinished(true);
    OAIId id;
    id.setId(QStringLiteral("1"));
    OAIGet_api_spec_version_200_response version;
    version.setVersion(QStringLiteral("2"));
    OAILuminosity luminosity;
    luminosity.setValue(3);
    EXPECT_EQ(luminosity.getValue(), 3);
    EXPECT_TRUE(required.isSet() && available.isAvailable() && confirmed.isConfirmed() && connected.isConnected()
                && finished.isFinished() && id.getId() == QStringLiteral("1")
                && version.getVersion() == QStringLiteral("2") && !required.isRequired());
    OAIErrorStatus status;
    status.setValue(OAIErrorStatus::PASSIVE);
    EXPECT_EQ(status.getValue(), OAIErrorStatus::PASSIVE);
}

} // namespace
