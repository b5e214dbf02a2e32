// The value store: initial values, the update id of every setter (none for the published
// records), no comparison on set, and each getter returning its own value.
#include "store/cDatabase.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// One row of the table the first test walks. The three callables hide the value's type, so a bool
// and a JSON array fit in the same vector and run through the same checks.
struct Entry
{
    const char* name;
    int id;
    std::function<void(cDatabase&)> setSample;
    std::function<bool(cDatabase&)> initial;
    std::function<bool(cDatabase&)> sampleRead;
};

template <class T> bool same(const T& a, const T& b) { return a == b; }

// A sample per type that differs from every initial value.
bool sample(bool) { return true; }
// The argument only picks the overload by its type and its value is ignored: type{} of a double
// gives 2.5 here whatever type{} holds.
double sample(double) { return 2.5; }
int sample(int) { return 7; }
QString sample(const QString&) { return QStringLiteral("text"); }
QJsonObject sample(const QJsonObject&) { return QJsonObject{{"k", 1}}; }
QJsonArray sample(const QJsonArray&) { return QJsonArray{1, 2}; }

std::vector<Entry> entries()
{
    std::vector<Entry> all;
// Turns one line of the store's value list into an Entry: a name N yields calls to setN and getN,
// and the three lambdas capture nothing, so they work on whichever store is passed in.
#define SALTMARSH_STORE_ENTRY(name, type, initialValue, updateId)                                                       \
    all.push_back({#name, updateId, [](cDatabase& db) { db.set##name(sample(type{})); },                               \
                   [](cDatabase& db) { return same<type>(db.get##name(), initialValue); },                              \
                   [](cDatabase& db) { return same<type>(db.get##name(), sample(type{})); }});
    SALTMARSH_STORE_VALUES(SALTMARSH_STORE_ENTRY)
#undef SALTMARSH_STORE_ENTRY
    return all;
}

TEST(SaltmarshStore, EveryValueStartsInitialAndAnnouncesItsIdOnEverySet)
{
    const std::vector<Entry> all = entries();
    // Pins the length of the list: a value added to or taken from the store fails here until the
    // count is changed too.
    ASSERT_EQ(all.size(), 35u);
    std::set<int> ids;
    for (const Entry& e : all) {
        SCOPED_TRACE(e.name);
        // A fresh store for each row, since the check below expects all other values to be initial
        // still.
        cDatabase db;
        QSignalSpy spy(&db, &cDatabase::sigUpdatedDatabaseData);
        EXPECT_TRUE(e.initial(db));
        e.setSample(db);
        e.setSample(db); // the same value again announces again
        EXPECT_TRUE(e.sampleRead(db));
        // Only this value changed.
        for (const Entry& other : all)
            if (std::string(other.name) != e.name)
                EXPECT_TRUE(other.initial(db)) << other.name;
        // A negative id marks a value whose setter must emit nothing.
        if (e.id < 0) {
            EXPECT_EQ(spy.count(), 0);
        } else {
            ASSERT_EQ(spy.count(), 2);
            EXPECT_EQ(spy.at(0).at(0).toInt(), e.id);
            EXPECT_EQ(spy.at(1).at(0).toInt(), e.id);
            // insert() reports false in second when the id is already in the set, so two setters
            // sharing an id fail.
            EXPECT_TRUE(ids.insert(e.id).second) << "id used twice";
        }
    }
    for (int unused : {6, 7, 20})
        EXPECT_EQ(ids.count(unused), 0u);
}

TEST(SaltmarshStore, InterfaceFromTheObjectAndSignalAfterTheUnlock)
{
    cDatabase db;
    QObject* object = &db;
    iDatabase* store = qobject_cast<iDatabase*>(object);
    ASSERT_EQ(store, static_cast<iDatabase*>(&db));
    EXPECT_NE(object->qt_metacast("iDatabase"), nullptr);
    // A receiver that reads the store from a direct connection does not deadlock.
    int seen = -1;
    // Connected without a receiver object, the lambda runs inside setChargeState. If the setter
    // emitted while holding its mutex, this getter would wait for it forever.
    QObject::connect(&db, &cDatabase::sigUpdatedDatabaseData, [&](int) { seen = db.getChargeState(); });
    db.setChargeState(5);
    EXPECT_EQ(seen, 5);
}

TEST(SaltmarshStore, SevenThreadsWriteAndReadConsistently)
{
    cDatabase db;
    std::vector<std::thread> threads;
    for (int t = 0; t < 7; ++t) {
        threads.emplace_back([&db, t] {
            for (int i = 0; i < 2000; ++i) {
                // All threads overwrite one value, so a read may return another thread's object.
                // Only its completeness is checked, not whose it is.
                db.setIcanEnergy(QJsonObject{{"thread", t}, {"i", i}});
                const QJsonObject read = db.getIcanEnergy();
                ASSERT_TRUE(read.contains("thread") && read.contains("i"));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Each thread writes its i in rising order, so whichever thread writes last of all does so
    // with its own last i, 1999.
    EXPECT_EQ(db.getIcanEnergy().value("i").toInt(), 1999);
}

} // namespace
