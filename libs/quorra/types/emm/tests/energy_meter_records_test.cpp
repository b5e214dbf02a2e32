// Energy-meter records: per-record reader rules (all-or-nothing, reset-first, partly changed
// after the signed sample's third step), hex and Base64 forms, time texts, the OCMF text of a
// signed reading and the list template.

#include "types/emm/EnergyMeterRecords.h"
#include "types/emm/ListOf.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace emm;

namespace {

// A malformed literal is reported together with its text, but EXPECT does not stop the caller. The
// document is then null and the helper returns an empty object, so a typing error in a literal
// also shows up as a failed read further down.
QJsonObject parse(const char* text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return doc.object();
}

// Starts from an empty object, so a comparison of two results sees just the keys the records wrote
// themselves. It needs a method spelled ToJson. The signed sample spells it ToJSON and is
// therefore written by hand in its tests.
template <class Record>
QJsonObject written(const Record& record)
{
    QJsonObject o;
    record.ToJson(o);
    return o;
}

// Gives each of the ten written keys a value that differs from the reader's defaults. The tests
// take a fresh copy on each call and change one key at a time.
CEnergyMeterIdentification sampleIdentification()
{
    CEnergyMeterIdentification id;
    id.meterid = 1;
    id.vendor = "Vendor";
    id.model = "Model";
    id.serial = "SN-1";
    id.hwversion = "1.0";
    id.swversion = "2.1";
    id.calibrationDate = "2024-01-31";
    id.operatingHours = 1200;
    // The record holds the raw key bytes; hex is just the notation used here, and the JSON form is
    // Base64. The last byte is 00, so code that took the key for a zero-terminated string would
    // shorten it and fail the round trip.
    id.publickey = QByteArray::fromHex("3059301306072a8648ce3d020106082a8648ce3d03010703420004ff00");
    id.eichrecht = true;
    return id;
}

// A sample the reader accepts, used as the base for the failing variants. The fraction in the
// monotonic stamp is deliberate input for the cut to whole numbers: 99.9 is read as 99.
const char* kSampleText = R"({"meterid":2,"phase":3,"sample":1234.5,"unit":"Wh",)"
                          R"("timestamp":"2026-12-17T07:20:05Z","monotonicTimestampBegin":99.9,"measurand":"E"})";

// Holds several odd but accepted inputs at once: hex digits of mixed case, blanks around the
// signature, stamps with fractions, and a number where SE expects a text.
const char* kSignedText = R"({"ocmf":"7B7d","signature":" 0aFF ","timestamp":"2026-12-17T07:20:05+01:00",)"
                          R"("monotonicTimestampBegin":1.9,"monotonicTimestampEnd":-2.9,"SA":"ECDSA-secp256r1-SHA256","SE":5})";

} // namespace

TEST(QuorraEmmIdentification, RoundTripWithBase64Key)
{
    const QJsonObject object = written(sampleIdentification());
    EXPECT_EQ(object.size(), 10);
    EXPECT_EQ(object.value("publickey").toString(), QString(sampleIdentification().publickey.toBase64()));
    CEnergyMeterIdentification read;
    ASSERT_TRUE(read.SetJson(object));
    // Comparing the written objects covers the ten keys in one step. The key bytes are compared
    // again below, because equal Base64 texts alone would not show what the record stores.
    EXPECT_EQ(written(read), object);
    EXPECT_EQ(read.publickey, sampleIdentification().publickey);
}

TEST(QuorraEmmIdentification, ReaderTable)
{
    // Each case changes one key of a valid object. Wrong types and missing required keys refuse
    // the read, while a number that does not fit an int is accepted and replaced by the default.
    const struct
    {
        const char* name;
        const char* key;
        QJsonValue value; // undefined: key removed
        bool ok;
    } cases[] = {
        {"empty key keeps the old key", "publickey", QJsonValue(""), true},
        {"key absent keeps the old key", "publickey", QJsonValue(QJsonValue::Undefined), true},
        {"key as number", "publickey", QJsonValue(5), false},
        {"no eichrecht", "eichrecht", QJsonValue(QJsonValue::Undefined), false},
        {"eichrecht as number", "eichrecht", QJsonValue(1), false},
        {"meterid as text", "meterid", QJsonValue("1"), false},
        {"vendor as number", "vendor", QJsonValue(1), false},
        {"calibrationDate missing", "calibrationDate", QJsonValue(QJsonValue::Undefined), false},
        {"meterid fraction", "meterid", QJsonValue(49.9), true},
        {"meterid beyond int", "meterid", QJsonValue(1e10), true},
        {"operatingHours half", "operatingHours", QJsonValue(2.5), true},
    };
    for (const auto& c : cases) {
        QJsonObject object = written(sampleIdentification());
        // The value 7 differs from both the sample's 1 and the default -1, so the checks can tell
        // a stored value from an untouched one. It has to be inserted before the case's own
        // change, or it would overwrite the meterid cases.
        object.insert("meterid", 7);
        if (c.value.isUndefined())
            object.remove(c.key);
        else
            object.insert(c.key, c.value);
        CEnergyMeterIdentification id;
        id.publickey = "old";
        EXPECT_EQ(id.SetJson(object), c.ok) << c.name;
        // The public key is the exception to the reset. It survives a failed read, and it also
        // survives a successful one whose key is empty or absent. Just a successful read with a
        // non-empty key replaces "old".
        const bool keyKept = !c.ok || QString(c.key) == "publickey";
        EXPECT_EQ(id.publickey, keyKept ? QByteArray("old") : sampleIdentification().publickey) << c.name;
        if (!c.ok) {
            // The object offered 7 and "Vendor", so the defaults here show that nothing from a
            // refused object is stored, whichever key was the bad one.
            EXPECT_EQ(id.meterid, -1) << c.name;
            EXPECT_TRUE(id.vendor.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(id.vendor, "Vendor") << c.name;
            // Both 49.9 and 1e10 are valid JSON numbers but not exact ints, so the read succeeds
            // and meterid becomes -1. It is neither cut to 49 nor clamped to the int maximum. The
            // 2.5 for operatingHours behaves the same way.
            const bool meterBad = QString(c.key) == "meterid";
            EXPECT_EQ(id.meterid, meterBad ? -1 : 7) << c.name;
            EXPECT_EQ(id.operatingHours, QString(c.key) == "operatingHours" ? -1 : 1200) << c.name;
        }
    }
    CEnergyMeterIdentification id;
    // The argument is a general JSON value, so the reader must check that it is an object. An
    // array is refused even when its one element would be a valid identification.
    EXPECT_FALSE(id.SetJson(QJsonValue(QJsonArray{written(sampleIdentification())})));
    EXPECT_FALSE(id.SetJson(QJsonValue("text")));
}

TEST(QuorraEmmSample, ReaderTable)
{
    // The phase has two kinds of bad input. The whole numbers 4 and -1 are out of range and refuse
    // the read, whereas "2" and 2.5 are not whole numbers at all and are accepted as phase 1. A
    // missing phase is refused again.
    const struct
    {
        const char* name;
        const char* key;
        QJsonValue value;
        bool ok;
        // Phase expected after the read in both outcomes; 0 is the reset value that a refused read
        // leaves behind.
        int phase;
    } cases[] = {
        {"as written", "phase", QJsonValue(3), true, 3},
        {"phase 4", "phase", QJsonValue(4), false, 0},
        {"phase -1", "phase", QJsonValue(-1), false, 0},
        {"phase text", "phase", QJsonValue("2"), true, 1},
        {"phase fraction", "phase", QJsonValue(2.5), true, 1},
        {"phase missing", "phase", QJsonValue(QJsonValue::Undefined), false, 0},
        {"unit missing", "unit", QJsonValue(QJsonValue::Undefined), false, 0},
        {"sample as text", "sample", QJsonValue("1"), false, 0},
        {"meterid as bool", "meterid", QJsonValue(true), false, 0},
        {"monotonic as text", "monotonicTimestampBegin", QJsonValue("1"), false, 0},
        {"measurand as number", "measurand", QJsonValue(5), true, 3},
        {"measurand missing", "measurand", QJsonValue(QJsonValue::Undefined), true, 3},
    };
    for (const auto& c : cases) {
        QJsonObject object = parse(kSampleText);
        if (c.value.isUndefined())
            object.remove(c.key);
        else
            object.insert(c.key, c.value);
        CEnergyMeterSample s;
        // These markers must be gone after either outcome. If the reader did not reset first,
        // "before" would survive in the cases where measurand is missing.
        s.measurand = "before";
        s.unit = "before";
        EXPECT_EQ(s.SetJson(object), c.ok) << c.name;
        EXPECT_EQ(s.phase, c.phase) << c.name;
        if (c.ok) {
            EXPECT_EQ(s.meterid, 2) << c.name;
            EXPECT_EQ(s.unit, "Wh") << c.name;
            // The fraction is dropped, not rounded: 99.9 gives 99, where rounding would give 100.
            EXPECT_EQ(s.monotonicTimestampBegin, 99) << c.name;
            // The measurand is optional. A number or a missing key leaves it empty without
            // refusing the sample, unlike unit, which must be there.
            EXPECT_EQ(s.measurand, QString(c.key) == "measurand" ? "" : "E") << c.name;
            EXPECT_EQ(s.timestamp, QDateTime(QDate(2026, 12, 17), QTime(7, 20, 5), Qt::UTC)) << c.name;
        } else {
            // Reset first: a failed read leaves the defaults.
            EXPECT_EQ(s.meterid, -1) << c.name;
            EXPECT_TRUE(s.unit.isEmpty()) << c.name;
            EXPECT_TRUE(s.measurand.isEmpty()) << c.name;
            EXPECT_TRUE(s.timestamp.isNull()) << c.name;
        }
    }
}

TEST(QuorraEmmSample, TimeAndMonotonicStamp)
{
    QJsonObject object = parse(kSampleText);
    // A readable date that is not in ISO form. The time alone refuses the sample, and the other
    // fields, valid as they are, go back to their defaults.
    object.insert("timestamp", "17.12.2026 07:20");
    CEnergyMeterSample s;
    s.unit = "before";
    EXPECT_FALSE(s.SetJson(object));
    EXPECT_FALSE(s.timestamp.isValid());
    EXPECT_EQ(s.meterid, -1);
    EXPECT_TRUE(s.unit.isEmpty());

    // A default sample writes its null time as "", which a sample does not accept.
    CEnergyMeterSample fresh;
    EXPECT_EQ(written(fresh).value("timestamp").toString(), "");
    // An empty measurand is left out of the object, in contrast to the null time, which is written
    // as an empty text.
    EXPECT_FALSE(written(fresh).contains("measurand"));
    EXPECT_FALSE(CEnergyMeterSample().SetJson(written(fresh)));

    // The sample keeps this stamp in 64 bits, so 1e10 passes unchanged and just values like 1e30
    // are clamped. The range has to be checked before the conversion, because C++ leaves the cast
    // of a double beyond the integer's range undefined.
    const struct
    {
        double in;
        qint64 out;
    } stamps[] = {{-5.5, -5}, {1e10, 10000000000LL}, {1e30, std::numeric_limits<qint64>::max()},
                  {-1e30, std::numeric_limits<qint64>::min()}};
    for (const auto& c : stamps) {
        object = parse(kSampleText);
        object.insert("monotonicTimestampBegin", c.in);
        ASSERT_TRUE(s.SetJson(object));
        EXPECT_EQ(s.monotonicTimestampBegin, c.out) << c.in;
    }

    // Round trip of a complete sample, offset kept.
    CEnergyMeterSample full;
    full.meterid = 4;
    full.phase = 2;
    full.sample = -3.25;
    full.unit = "kWh";
    full.timestamp = QDateTime::fromString("2026-12-17T08:20:05+01:00", Qt::ISODate);
    // This is 1099511627776: too large for 32 bits, yet below 2^53, so a JSON number held as a
    // double carries it exactly.
    full.monotonicTimestampBegin = 1LL << 40;
    full.measurand = "Energy.Active.Import.Register";
    // The time keeps its own offset. A writer that converted to UTC would give 07:20:05Z, the same
    // moment but another text.
    EXPECT_EQ(written(full).value("timestamp").toString(), "2026-12-17T08:20:05+01:00");
    CEnergyMeterSample read;
    ASSERT_TRUE(read.SetJson(written(full)));
    EXPECT_EQ(written(read), written(full));
}

TEST(QuorraEmmSignedSample, ReadsHexOfEitherCaseAndClampsStamps)
{
    CEnergyMeterSignedSample s;
    ASSERT_TRUE(s.SetJSON(parse(kSignedText)));
    // The hex pairs 7B and 7d are the characters { and }, so the record holds the decoded payload,
    // not its hex text.
    EXPECT_EQ(s.ocmf, QByteArray("{}"));
    EXPECT_EQ(s.signature, QByteArray::fromHex("0aff"));
    EXPECT_EQ(s.monotonicTimestampBegin, 1);
    // The cut goes towards zero: -2.9 becomes -2, where rounding down would give -3.
    EXPECT_EQ(s.monotonicTimestampEnd, -2);
    EXPECT_EQ(s.SA, "ECDSA-secp256r1-SHA256");
    EXPECT_TRUE(s.SE.isEmpty()); // not a text
    // The offset +01:00 is kept as 3600 seconds, which lets the writer below repeat the original
    // time text.
    EXPECT_EQ(s.timestamp.offsetFromUtc(), 3600);

    QJsonObject out;
    out.insert("keep", 1); // writers add, never clear
    s.ToJSON(out);
    EXPECT_EQ(out.value("keep").toInt(), 1);
    // Hex is written in lower case whatever case was read, so "7B7d" comes back as "7b7d". Compare
    // decoded bytes, not texts, when checking a round trip.
    EXPECT_EQ(out.value("ocmf").toString(), "7b7d");
    EXPECT_EQ(out.value("signature").toString(), "0aff");
    EXPECT_EQ(out.value("timestamp").toString(), "2026-12-17T07:20:05+01:00");
    EXPECT_FALSE(out.contains("SE"));
    EXPECT_FALSE(out.contains("SM"));

    CEnergyMeterSignedSample back;
    ASSERT_TRUE(back.SetJSON(out));
    EXPECT_EQ(back.ocmf, s.ocmf);
    EXPECT_EQ(back.signature, s.signature);

    // The signed sample holds its stamps in 32 bits, so 1e10, which an unsigned-off sample stores
    // unchanged, is clamped here. The last two rows sit just outside the limits by a fraction:
    // 2147483647.9 and -2147483648.5 both end on the limit itself.
    const struct
    {
        double in;
        qint32 out;
    } stamps[] = {{1e10, std::numeric_limits<qint32>::max()},
                  {-1e10, std::numeric_limits<qint32>::min()},
                  {2147483647.9, 2147483647},
                  {-2147483648.5, std::numeric_limits<qint32>::min()}};
    for (const auto& c : stamps) {
        QJsonObject o = parse(kSignedText);
        o.insert("monotonicTimestampBegin", c.in);
        o.insert("monotonicTimestampEnd", c.in);
        ASSERT_TRUE(s.SetJSON(o));
        EXPECT_EQ(s.monotonicTimestampBegin, c.out) << c.in;
        EXPECT_EQ(s.monotonicTimestampEnd, c.out) << c.in;
    }
}

TEST(QuorraEmmSignedSample, ReaderTable)
{
    // A refused read has two possible results. Type and time errors are found before anything is
    // stored, so the record stays as it was. Hex errors are found later, when some fields have
    // already been replaced, so a caller must not go on using the record as if it still held its
    // old reading.
    enum Outcome { Ok, Untouched, HexFailed };
    // Blanks around hex are accepted but blanks inside are not, and an odd number of digits is
    // refused. QByteArray::fromHex skips characters that are not hex digits, so its result alone
    // would not reveal "zz" or "0a ff". A payload of blanks counts as empty, which is allowed.
    const struct
    {
        const char* name;
        const char* key;
        QJsonValue value;
        Outcome outcome;
    } cases[] = {
        {"signature of three digits", "signature", QJsonValue("0af"), HexFailed},
        {"signature not hex", "signature", QJsonValue("zz"), HexFailed},
        {"signature with a gap", "signature", QJsonValue("0a ff"), HexFailed},
        {"payload odd", "ocmf", QJsonValue("7b7"), HexFailed},
        {"payload empty", "ocmf", QJsonValue("  "), Ok},
        {"time empty", "timestamp", QJsonValue(""), Ok},
        {"time unparsable", "timestamp", QJsonValue("yesterday"), Untouched},
        {"time missing", "timestamp", QJsonValue(QJsonValue::Undefined), Untouched},
        {"signature as number", "signature", QJsonValue(10), Untouched},
        {"end stamp as text", "monotonicTimestampEnd", QJsonValue("2"), Untouched},
        {"payload missing", "ocmf", QJsonValue(QJsonValue::Undefined), Untouched},
    };
    for (const auto& c : cases) {
        QJsonObject object = parse(kSignedText);
        if (c.value.isUndefined())
            object.remove(c.key);
        else
            object.insert(c.key, c.value);
        CEnergyMeterSignedSample s;
        s.ocmf = "old";
        s.signature = "old";
        s.SA = "old";
        // The value 77 differs from the -2 that the text yields, so the check shows whether the
        // reader got as far as storing the stamps.
        s.monotonicTimestampEnd = 77;
        EXPECT_EQ(s.SetJSON(object), c.outcome == Ok) << c.name;
        switch (c.outcome) {
        case Ok:
            EXPECT_EQ(s.signature, QByteArray::fromHex("0aff")) << c.name;
            break;
        case Untouched:
            EXPECT_EQ(s.ocmf, QByteArray("old")) << c.name;
            EXPECT_EQ(s.signature, QByteArray("old")) << c.name;
            EXPECT_EQ(s.SA, "old") << c.name;
            EXPECT_EQ(s.monotonicTimestampEnd, 77) << c.name;
            break;
        case HexFailed:
            // Past the third step: stamps and SA are new, payload and signature empty.
            EXPECT_TRUE(s.ocmf.isEmpty()) << c.name;
            // Payload and signature stand or fall together. In the signature cases the payload
            // "7B7d" is valid hex and is still dropped, and the bad payload costs the valid
            // signature.
            EXPECT_TRUE(s.signature.isEmpty()) << c.name;
            EXPECT_EQ(s.SA, "ECDSA-secp256r1-SHA256") << c.name;
            EXPECT_EQ(s.monotonicTimestampEnd, -2) << c.name;
            break;
        }
    }
}

TEST(QuorraEmmSignedSample, EmptyTimeReadsAsNullAndEmptyPayloadCannotBeSerialized)
{
    QJsonObject object = parse(kSignedText);
    object.insert("timestamp", "");
    object.insert("ocmf", "");
    CEnergyMeterSignedSample s;
    // Starting from a real time shows that the null below comes from the reader and not from the
    // default.
    s.timestamp = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(s.SetJSON(object));
    EXPECT_TRUE(s.timestamp.isNull());
    EXPECT_TRUE(s.ocmf.isEmpty());
    EXPECT_FALSE(s.signature.isEmpty());
    QByteArray out("untouched");
    // The signature is present here, so the empty payload alone is the reason for the refusal. The
    // output buffer is left as it was.
    EXPECT_FALSE(s.SerializeToOCMF(out));
    EXPECT_EQ(out, QByteArray("untouched"));
}

TEST(QuorraEmmSignedSample, SerializeToOCMF)
{
    CEnergyMeterSignedSample s;
    s.ocmf = R"({"FV":"1.0"})";
    // The length is passed explicitly, as signatures are raw bytes and may contain zero bytes that
    // would end a C string.
    s.signature = QByteArray("\x0a\xff", 2);
    s.SA = "ECDSA-secp256r1-SHA256";
    QByteArray out;
    ASSERT_TRUE(s.SerializeToOCMF(out));
    // Three sections are joined by "|": the literal OCMF, the payload bytes unchanged, and a small
    // object with the signature. The signature is upper-case hex here, "0AFF", while ToJSON writes
    // "0aff".
    EXPECT_EQ(out, QByteArray(R"(OCMF|{"FV":"1.0"}|{"SA":"ECDSA-secp256r1-SHA256","SD":"0AFF"})"));

    // Appends; SE and SM follow SD.
    s.SA.clear();
    s.SE = "hex";
    s.SM = "application/x-der";
    // A caller who reuses a buffer must clear it first, since the text is added behind what is
    // already there.
    QByteArray appended("prefix:");
    ASSERT_TRUE(s.SerializeToOCMF(appended));
    // With SA empty its key is left out, and no stray comma remains before SD.
    EXPECT_EQ(appended, QByteArray(R"(prefix:OCMF|{"FV":"1.0"}|{"SD":"0AFF","SE":"hex","SM":"application/x-der"})"));

    CEnergyMeterSignedSample noSignature;
    // The counterpart of the empty payload: a payload without a signature is refused too.
    noSignature.ocmf = "{}";
    QByteArray untouched;
    EXPECT_FALSE(noSignature.SerializeToOCMF(untouched));
    EXPECT_TRUE(untouched.isEmpty());
}

TEST(QuorraEmmState, TextsAndReader)
{
    // Case does not matter when reading. A text that matches no state, the empty one included,
    // gives EmError instead of a failure, so the caller cannot tell a reported error from an
    // unknown word.
    EXPECT_EQ(StringToMeterState("SESSION"), MeterState::Session);
    EXPECT_EQ(StringToMeterState("Idle"), MeterState::Idle);
    EXPECT_EQ(StringToMeterState("running"), MeterState::EmError);
    EXPECT_EQ(StringToMeterState(""), MeterState::EmError);
    EXPECT_STREQ(MeterStateToString(static_cast<MeterState>(5)), "emerror");
    EXPECT_STREQ(MeterStateToString(MeterState::Session), "session");

    const struct
    {
        MeterState state;
        const char* description;
    } descriptions[] = {{MeterState::Idle, "Idle"},
                        {MeterState::Session, "CharginSession running"},
                        {MeterState::EmError, "Energy meter error"},
                        {static_cast<MeterState>(9), "Energy meter error"}};
    // Without a description argument SetState chooses one from the state and stamps the time in
    // UTC. A value outside the enumeration, such as 9, gets the error text.
    for (const auto& c : descriptions) {
        CEnergyMeterState st;
        st.SetState(c.state);
        EXPECT_EQ(st.description, c.description);
        EXPECT_EQ(st.timestamp.timeSpec(), Qt::UTC);
        EXPECT_GE(st.monotonicTimestamp, 0);
    }

    CEnergyMeterState st;
    st.meterid = 3;
    st.SetState(MeterState::Session, "custom");
    st.monotonicTimestamp = 4711;
    const QJsonObject object = written(st);
    EXPECT_EQ(object.value("state").toString(), "session");
    CEnergyMeterState read;
    ASSERT_TRUE(read.SetJson(object));
    EXPECT_EQ(written(read), object);

    // Rules that differ from the sample's: an empty time is accepted here. For the state, the type
    // is checked but not the word, so 1 is refused while "paused" is accepted.
    const struct
    {
        const char* name;
        const char* key;
        QJsonValue value;
        bool ok;
    } cases[] = {
        {"empty time", "timestamp", QJsonValue(""), true},
        {"bad time", "timestamp", QJsonValue("noon"), false},
        {"state as number", "state", QJsonValue(1), false},
        {"description missing", "description", QJsonValue(QJsonValue::Undefined), false},
        {"monotonic beyond 32 bits", "monotonicTimestamp", QJsonValue(1e10), true},
        {"unknown state", "state", QJsonValue("paused"), true},
    };
    for (const auto& c : cases) {
        QJsonObject o = object;
        if (c.value.isUndefined())
            o.remove(c.key);
        else
            o.insert(c.key, c.value);
        CEnergyMeterState s;
        EXPECT_EQ(s.SetJson(o), c.ok) << c.name;
        EXPECT_EQ(s.meterid, c.ok ? 3 : -1) << c.name;
    }
    CEnergyMeterState s;
    QJsonObject o = object;
    o.insert("monotonicTimestamp", 1e10);
    o.insert("state", "paused");
    ASSERT_TRUE(s.SetJson(o));
    // The stamp 1e10 is clamped to the 32-bit maximum, as in the signed sample, and does not fall
    // back to a default as meterid does.
    EXPECT_EQ(s.monotonicTimestamp, 2147483647);
    EXPECT_EQ(s.state, MeterState::EmError);
    EXPECT_FALSE(s.SetJson(QJsonValue(5)));
}

TEST(QuorraEmmListOf, TextReadAndSearch)
{
    ListOf<CEnergyMeterState> list;
    EXPECT_EQ(list.ToString(), "[]");
    // The repeated id 1 separates the two searches: the first match is at index 0 and the last at
    // index 2.
    for (int id : {1, 2, 1}) {
        CEnergyMeterState st;
        st.meterid = id;
        st.description = QString::number(id);
        list.append(st);
    }
    const QString text = list.ToString();
    // The descriptions are plain digits, so a blank or line feed could come just from the
    // formatting, which must be compact.
    EXPECT_FALSE(text.contains(' '));
    EXPECT_FALSE(text.contains('\n'));
    // QJsonObject keeps its keys sorted, which is why description comes before meterid whatever
    // order the writer inserts them in.
    EXPECT_TRUE(text.startsWith(R"([{"description":"1","meterid":1,"monotonicTimestamp":0,"state":"idle","timestamp":""})"));

    ListOf<CEnergyMeterState> read;
    ASSERT_TRUE(read.SetJson(QJsonDocument::fromJson(text.toUtf8()).array()));
    EXPECT_EQ(read.ToString(), text);

    const auto isOne = [](const CEnergyMeterState& s) { return s.meterid == 1; };
    EXPECT_EQ(read.FindFirst(isOne), 0);
    EXPECT_EQ(read.FindLast(isOne), 2);
    EXPECT_EQ(read.FindFirst([](const CEnergyMeterState& s) { return s.meterid == 9; }), -1);
    // Returns the number of removed elements. From 1, 2, 1 both ones go and the element with id 2
    // remains.
    EXPECT_EQ(read.RemoveIf(isOne), 2);
    EXPECT_EQ(read.size(), 1);
    EXPECT_EQ(read.FindLast(isOne), -1);

    // One bad element: the list keeps what it had.
    QJsonArray mixed = QJsonDocument::fromJson(text.toUtf8()).array();
    // This element lacks the other required keys. The three before it are valid, yet none of them
    // is taken over, so the list must check the whole array before it replaces its content.
    mixed.append(QJsonObject{{"meterid", 5}});
    EXPECT_FALSE(read.SetJson(mixed));
    EXPECT_EQ(read.size(), 1);
    EXPECT_FALSE(read.SetJson(QJsonObject()));
    // An empty array is valid input and empties the list, whereas the object above is refused and
    // changes nothing.
    EXPECT_TRUE(read.SetJson(QJsonArray()));
    EXPECT_TRUE(read.isEmpty());

    ListOf<CEnergyMeterSample> samples;
    EXPECT_TRUE(samples.SetJson(QJsonArray{parse(kSampleText)}));
    EXPECT_EQ(samples.ToJsonValue().toArray().size(), 1);
    ListOf<CEnergyMeterIdentification> ids;
    ids.append(sampleIdentification());
    // The array is built completely before SetJson starts, so the list can be read back from its
    // own content.
    EXPECT_TRUE(ids.SetJson(ids.ToJsonArray()));
}

TEST(QuorraEmmWriters, AddToTheCallersObject)
{
    QJsonObject object{{"keep", true}, {"meterid", "replaced"}};
    CEnergyMeterIdentification().ToJson(object);
    CEnergyMeterSample().ToJson(object);
    CEnergyMeterState().ToJson(object);
    EXPECT_TRUE(object.value("keep").toBool());
    // A text read with toInt gives 0, so -1 proves that "replaced" was overwritten. The three
    // records share the key meterid, and the last one written wins.
    EXPECT_EQ(object.value("meterid").toInt(), -1);
    EXPECT_TRUE(object.contains("eichrecht"));
    EXPECT_TRUE(object.contains("unit"));
    EXPECT_TRUE(object.contains("state"));
}
