// The readers' view of their peers' texts: the car wake-up decision, use cases, the energy
// manager's limit and the trouble-code daemon's lists.

#include "core/readers/PeerTexts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace texts = brannock::peertexts;

namespace {

// Text that doesn't parse gives a null document, whose array is empty. A typo in a row's JSON
// would therefore act as an empty list instead of failing here.
QJsonArray limits(const char* text)
{
    return QJsonDocument::fromJson(text).array();
}

// One row of the table: the peer's limit list before and after a change, both as JSON text, and
// whether the change has to wake the car.
struct WakeUpCase
{
    const char* name;
    const char* previous;
    const char* next;
    bool wakeUp;
};

// The rows fit one rule: on each side, count the objects whose limit is a number below the
// minimum, in force and an obligation, then wake the car when the two counts differ. 0 to 1, 2 to
// 1 and 1 to 0 wake it; 2 to 2 does not. Entries that are malformed, inactive or mere
// recommendations count as zero.
TEST(PeerTexts, CarWakeUpDecision)
{
    // Vehicle minimum 6 A; "o(n)" is an obligation limit of n in force.
    const std::vector<WakeUpCase> cases = {
        {"first list with one below", "[]", R"([{"limit":4,"limitActive":true,"limitCategory":"obligation"}])", true},
        {"first list with one above", "[]", R"([{"limit":8,"limitActive":true,"limitCategory":"obligation"}])", false},
        {"one above before: never", R"([{"limit":8,"limitActive":true,"limitCategory":"obligation"}])", "[]", false},
        {"two below, then one below",
         R"([{"limit":2,"limitActive":true,"limitCategory":"obligation"},{"limit":3,"limitActive":true,"limitCategory":"obligation"}])",
         R"([{"limit":2,"limitActive":true,"limitCategory":"obligation"}])", true},
        {"two below, the same two again",
         R"([{"limit":2,"limitActive":true,"limitCategory":"obligation"},{"limit":3,"limitActive":true,"limitCategory":"obligation"}])",
         R"([{"limit":2,"limitActive":true,"limitCategory":"obligation"},{"limit":3,"limitActive":true,"limitCategory":"obligation"}])",
         false},
        {"limit as text counts nowhere", "[]", R"([{"limit":"4","limitActive":true,"limitCategory":"obligation"}])", false},
        {"not in force", "[]", R"([{"limit":4,"limitActive":false,"limitCategory":"obligation"}])", false},
        {"a recommendation", "[]", R"([{"limit":4,"limitActive":true,"limitCategory":"recommendation"}])", false},
        {"missing key", "[]", R"([{"limit":4,"limitCategory":"obligation"}])", false},
        {"not an object", "[]", "[4, null, \"x\"]", false},
        {"one below leaves", R"([{"limit":4,"limitActive":true,"limitCategory":"obligation"}])", "[]", true},
    };
    for (const WakeUpCase& c : cases)
        EXPECT_EQ(texts::carNeedsWakeUp(limits(c.previous), limits(c.next), 6.0), c.wakeUp) << c.name;
}

TEST(PeerTexts, UseCasesReadOnlyAsFlags)
{
    // One real flag, one text and one null: only a JSON boolean may fill a flag.
    const texts::UseCases read = texts::readUseCases(
        R"({"optimizationOfSelfConsumptionDuringEvCharging":false,"evChargingSummary":"yes","coordinatedEvCharging":null})");
    // Unusable members do not spoil the whole text; the status stays Read and just those flags
    // remain empty.
    EXPECT_EQ(read.status, texts::UseCases::Read);
    // A flag sent as false has to stay distinct from one that was not sent, hence the optional.
    EXPECT_EQ(read.selfConsumption, std::optional<bool>(false));
    EXPECT_FALSE(read.finalEVCharging.has_value());
    EXPECT_FALSE(read.coordinatedCharging.has_value());
    // A cut-off text is a parse error with a nonzero code, while a well-formed array parses and is
    // refused only for its shape.
    EXPECT_EQ(texts::readUseCases("{").status, texts::UseCases::NotJson);
    EXPECT_NE(texts::readUseCases("{").parseError, 0);
    EXPECT_EQ(texts::readUseCases("[true]").status, texts::UseCases::NotObject);
}

TEST(PeerTexts, EnergyManagerLimit)
{
    // The outer optional tells whether the text was readable, the inner one whether a limit is in
    // force.
    EXPECT_EQ(texts::readLpcLimit(R"({"active":true,"value":4200})"), std::optional<std::optional<double>>(4200.0));
    // Readable but inactive: the outer optional is set, the inner one empty, and the 4200 is
    // dropped. The inner optional is spelled out because std::nullopt would make the outer one
    // empty.
    EXPECT_EQ(texts::readLpcLimit(R"({"active":false,"value":4200})"),
              std::optional<std::optional<double>>(std::optional<double>()));
    // Neither a number for the flag nor a text for the value is converted; each of these leaves
    // the outer optional empty.
    for (const char* bad : {"", "[]", R"({"active":1,"value":2})", R"({"active":true})", R"({"active":true,"value":"2"})"})
        EXPECT_FALSE(texts::readLpcLimit(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(PeerTexts, TroubleCodeLists)
{
    bool notJson = false;
    // The second argument picks the list: true reads the active codes, false the passive ones.
    EXPECT_EQ(texts::readDtcList(R"({"active_dtcs":[1,2],"passive_dtcs":[3]})", true, notJson),
              std::optional<std::vector<int>>(std::vector<int>{1, 2}));
    EXPECT_EQ(texts::readDtcList(R"({"active_dtcs":[1,2],"passive_dtcs":[3]})", false, notJson),
              std::optional<std::vector<int>>(std::vector<int>{3}));
    // No list comes back here or for the cut-off text below; only notJson tells the two apart.
    EXPECT_FALSE(texts::readDtcList("[1]", true, notJson).has_value());
    EXPECT_FALSE(notJson) << "an array is an object without members";
    EXPECT_FALSE(texts::readDtcList("{", true, notJson).has_value());
    EXPECT_TRUE(notJson);

    EXPECT_EQ(texts::readDtcClassification(R"({"classification":1})"), std::optional<int>(1));
    // An object with other members but no classification reads as 0, whereas the empty object
    // below gives no value at all.
    EXPECT_EQ(texts::readDtcClassification(R"({"status":2})"), std::optional<int>(0));
    for (const char* none : {"", "{}", "[1]", "null"})
        EXPECT_FALSE(texts::readDtcClassification(QString::fromLatin1(none)).has_value()) << none;
    EXPECT_EQ(texts::readV2GDtcIds(R"({"dtcId":[4198416],"numDtc":1})"), std::vector<int>{4198416});
    // The result is a plain vector, so a caller cannot tell an unreadable text from an empty list.
    EXPECT_TRUE(texts::readV2GDtcIds("garbage").empty());
}

} // namespace
