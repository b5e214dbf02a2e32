// Meter values per transaction: caching order, case of the id, corrupt rows, clearing.

#include "PersistencyFixture.h"

using ocpp2::DatabaseFile;
using ocpp2::type::MeterValue;

namespace {

// These tests cache meter values through the store and look at the result from two sides: load
// returns what LoadMeterValues hands back, and query reads the rows of the metering file as text.
// The values come from sample, which builds a meter value with one reading and a given timestamp,
// so a single number identifies each row in the expected lists. Transaction ids match whatever
// their case, rows come back in the order they were cached, and a row that cannot be parsed does
// not hide the ones after it.
MeterValue sample(double value, const char* time)
{
    MeterValue meter;
    meter.timestamp = ocpp::type::DateTime::FromString(QString::fromLatin1(time));
    ocpp2::type::SampledValue sampled;
    sampled.value = value;
    meter.sampledValue.push_back(sampled);
    return meter;
}

class MeterValuesTest : public persistencytest::StoreTest
{
protected:
    // The list starts with a reading of -1 that no test expects. LoadMeterValues must therefore
    // replace the caller's list instead of appending, and empty it for a transaction without rows.
    QList<double> load(const QString& transactionId)
    {
        QList<MeterValue> values{sample(-1, "2020-01-01T00:00:00Z")};
        store->LoadMeterValues(values, transactionId);
        QList<double> numbers;
        for (const MeterValue& value : values)
            numbers.append(value.sampledValue.at(0).value);
        return numbers;
    }
};

TEST_F(MeterValuesTest, ValuesOfATransactionComeBackInCachingOrder)
{
    store->CacheMeterValue(sample(3, "2026-05-01T10:00:03Z"), QStringLiteral("tx-A"), 0);
    store->CacheMeterValue(sample(9, "2026-05-01T10:00:00Z"), QStringLiteral("tx-B"), 1);
    store->CacheMeterValue(sample(1, "2026-05-01T10:00:01Z"), QStringLiteral("tx-a"), 1);
    // Readings 3 and 1 were cached as tx-A and tx-a and count as one transaction. 3 comes first
    // although its timestamp is two seconds later, so the order is that of caching, not of time.
    const struct
    {
        const char* id;
        QList<double> values;
    } cases[] = {{"TX-A", {3, 1}}, {"tx-b", {9}}, {"tx-C", {}}, {"", {}}};
    for (const auto& c : cases)
        EXPECT_EQ(load(QString::fromLatin1(c.id)), c.values) << c.id;

    QList<MeterValue> values;
    store->LoadMeterValues(values, QStringLiteral("tx-b"));
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(values[0], sample(9, "2026-05-01T10:00:00Z"));
    // Keys start at 1, so pkey 2 is the tx-B value cached second. The last argument of
    // CacheMeterValue ends up in sampletype.
    EXPECT_EQ(query(DatabaseFile::Metering, QStringLiteral("SELECT json, sampletype FROM tbl_metervalue WHERE pkey=2;")),
              QStringLiteral("{\"sampledValue\":[{\"value\":9.0}],\"timestamp\":\"2026-05-01T10:00:00Z\"}|1\n"));
}

TEST_F(MeterValuesTest, CorruptRowsAreSkippedAndTheRestReturned)
{
    store->CacheMeterValue(sample(1, "2026-05-01T10:00:01Z"), QStringLiteral("tx"), 0);
    query(DatabaseFile::Metering,
          QStringLiteral("INSERT INTO tbl_metervalue (json, transactionid) VALUES ('{\"sampledValue\":', 'tx'), "
                         "('', 'tx'), ('{\"sampledValue\":\"x\",\"timestamp\":\"2026-05-01T10:00:02Z\"}', 'tx'), "
                         "('{\"sampledValue\":[{\"value\":5}], /* c */ \"timestamp\":\"2026-05-01T10:00:02Z\"}', 'tx');"));
    // This value gets a higher key than the four planted rows, so reading it back proves that the
    // load goes on past them. Three log lines for four rows means that one is passed over without
    // this message.
    store->CacheMeterValue(sample(2, "2026-05-01T10:00:03Z"), QStringLiteral("tx"), 0);
    EXPECT_EQ(load(QStringLiteral("tx")), (QList<double>{1, 2}));
    EXPECT_EQ(log.count(QStringLiteral("[Ocpp2Persistency] Failed to deserialize meter value: ")), 3)
        << qPrintable(log.dump());
}

TEST_F(MeterValuesTest, ClearRemovesEveryTransactionAndKeepsCounting)
{
    store->CacheMeterValue(sample(1, "2026-05-01T10:00:01Z"), QStringLiteral("a"), 0);
    store->CacheMeterValue(sample(2, "2026-05-01T10:00:02Z"), QStringLiteral("b"), 0);
    store->ClearMeterValues();
    EXPECT_EQ(load(QStringLiteral("a")), QList<double>());
    EXPECT_EQ(load(QStringLiteral("b")), QList<double>());
    store->CacheMeterValue(sample(3, "2026-05-01T10:00:03Z"), QStringLiteral("a"), 0);
    // The key goes on at 3 after the clear because AUTOINCREMENT never hands out a used key again,
    // even when the table is empty.
    EXPECT_EQ(query(DatabaseFile::Metering, QStringLiteral("SELECT pkey FROM tbl_metervalue;")), QStringLiteral("3\n"));
    EXPECT_EQ(log.lines(QtCriticalMsg).size(), 0) << qPrintable(log.dump());
}

TEST_F(MeterValuesTest, ValueThatCannotBeWrittenIsNotStored)
{
    MeterValue bad = sample(1, "2026-05-01T10:00:01Z");
    bad.sampledValue[0].context = ocpp2::type::ReadingContextEnum::fromNumber(99);
    store->CacheMeterValue(bad, QStringLiteral("tx"), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[Ocpp2Persistency] Failed to serialize meter value to JSON: ")));
    // The log line carries the full signature of CacheMeterValue, so a change to its parameter
    // types changes this expected text too.
    EXPECT_TRUE(log.contains(QStringLiteral(". In virtual void COcpp2Persistency::CacheMeterValue(const "
                                            "ocpp2::type::MeterValue&, const ocpp2::type::IdentifierString&, int32_t)")));
    EXPECT_EQ(query(DatabaseFile::Metering, QStringLiteral("SELECT count(*) FROM tbl_metervalue;")), QStringLiteral("0\n"));
}

} // namespace
