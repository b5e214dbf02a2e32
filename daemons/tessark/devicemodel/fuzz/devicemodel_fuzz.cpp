// Arbitrary text into every variable class, forced and not, and into the conversions; and
// arbitrary GetVariables and SetVariables items (as JSON, or as "|"-separated names) through
// the station's catalogue: no crash, no sanitizer report, a refused text leaves the value as
// it was, and every GetVariables item gets an answer; the same bytes as a predefined monitors
// file and as a monitor set through the model.

#include "ModelFixture.h"
#include "VariableClasses.h"

#include "devicemodel/DeviceModel.h"

#include <nlohmann/json.hpp>

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace dmtest;

namespace {

// Swallows Qt's messages, which refused input would otherwise print on each run.
void silence(QtMsgType, const QMessageLogContext&, const QString&) {}

// The checks compare a variable by its text before and after a write, which works the same for all
// value types.
QString textOf(const IVariable& v)
{
    QString text;
    v.GetValueString(text);
    return text;
}

// Writes the text once unforced and once forced. Each pass builds its own variable, so the second
// doesn't start from what the first left behind.
template <typename V, typename T>
void feed(IComponent* owner, const T& initial, const type::VariableCharacteristics& chars, const QString& text)
{
    for (bool force : {false, true}) {
        V v(owner, initial, "F", chars);
        v.MinSet = 1;
        const QString before = textOf(v);
        // Only a refused write that still changed the value counts as a failure; an accepted one
        // may store anything. The abort is what makes the fuzzer record the input.
        if (!v.SetValueFromString(text, force) && textOf(v) != before)
            std::abort();
    }
}

// Stands in for the station's settings. The power is fixed, while feedItems flips the flag from
// input to input.
struct FuzzSource : devicemodel::IModelDataSource
{
    bool ReadEichrechtEnabled() const override { return eichrecht; }
    double ReadMaxPower() const override { return 11000.0; }
    bool eichrecht = false;
};

// The model is given the addresses of the other three members, so it must be declared last: it is
// then built after them and destroyed before them.
struct Station
{
    FuzzSource source;
    RecordingObserver observer;
    RecordingProvider provider;
    devicemodel::DeviceModel model{&source, &observer, &provider};
};

// Built on first use and kept for the whole process. Monitors installed by one input are still
// there for the next, so a finding may need the earlier inputs to show again.
Station& station()
{
    static Station s;
    return s;
}

// Asks the model for one item. No result at all is a failure, because even an unknown name has to
// be answered.
void getItem(const type::GetVariableData& item)
{
    std::vector<type::GetVariableResult> results;
    station().model.GetVariable(item, results);
    if (results.empty())
        std::abort();
    // Writing the result out as JSON is a check too: dump throws on text that isn't valid UTF-8.
    for (const auto& result : results)
        (void)nlohmann::json(result).dump();
}

// As the charge point applies a write; the enciphered password is left out (key files).
void setItem(const type::SetVariableData& item)
{
    type::SetVariableResult result;
    // The model hands back the variable to write, or null if it refuses. A read-only variable must
    // never come back from here.
    IVariable* variable = station().model.SetVariable(item.component, item.variable, result);
    if (variable && variable->IsReadOnly())
        std::abort();
    if (variable && !dynamic_cast<devicemodel::CProtectedText*>(variable)) {
        // The model only picks the variable; the value is written here, unforced, under the same
        // rule as in feed.
        const QString before = textOf(*variable);
        if (!variable->SetValueFromString(item.attributeValue, false) && textOf(*variable) != before)
            std::abort();
    }
    (void)nlohmann::json(result).dump();
}

// The bytes as a predefined monitors file, and as monitors set, replaced and cleared.
void feedMonitors(const char* bytes, std::size_t size, const nlohmann::json& json)
{
    // Local lists, so the bytes are parsed without touching the predefined monitors the model
    // holds itself.
    devicemodel::DeviceModel::PredefinedLists lists;
    devicemodel::DeviceModel::ParsePredefinedMonitors(QByteArray(bytes, static_cast<int>(size)), lists);
    Station& s = station();
    // A fixed time, so that the same input takes the same path on each run.
    const ocpp::type::DateTime now(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    const auto custom = type::EventNotificationEnum(ocpp2_enum_decl::EventNotificationEnum::CustomMonitor);
    // The records are applied directly with ids, severities and values as the input gives them.
    // Those that name an existing variable stay installed in the shared station.
    for (const auto& records : lists) {
        for (const auto& p : records) {
            type::Variable v;
            v.name = p.variable;
            v.instance = p.variableInstance;
            if (IVariable* variable = s.model.FindComponentVariable(p.component, p.componentInstance, v))
                s.model.ApplyPredefinedMonitor(p.id, *variable, p.severity, p.value, p.transactional, p.monitorType,
                                               now, p.eventNotificationType);
        }
    }
    // Input that isn't JSON arrives as a discarded value, which is not an object. An object
    // lacking needed fields makes get throw, which is an ordinary outcome and is ignored.
    if (json.is_object()) {
        try {
            type::SetMonitoringResult result;
            s.model.SetVariableMonitoring(json.get<type::SetMonitoringData>(), result, now, custom, true);
            (void)nlohmann::json(result).dump();
        } catch (const std::exception&) {
        }
    }
    int counter = 0;
    std::vector<type::EventData> lessSevere, queued;
    // The time moves with the input size: 100 bytes give 9700 s after midnight, so intervals up to
    // that long are due. Every third size counts as a running transaction.
    s.model.ProcessPeriodicMonitors(ocpp::type::DateTime(now.m_time.addSecs(static_cast<int>(size) * 97)),
                                    size % 3 == 0, 9, counter, lessSevere, queued);
    // Size 0 clears id 1000 and size 5 clears id 1005, so both sides of the boundary at 1001 in
    // ClearMonitor are reached.
    if (size % 5 == 0)
        s.model.ClearMonitor(static_cast<int>(size) + 1000, true);
    // Keeps the lists from growing without bound over a long run.
    if (s.model.FindMonitor(1200))
        s.model.SetMonitoringBase(type::MonitoringBaseEnum::fromNumber(static_cast<int>(size % 3)), true, now);
}

// Uses the same bytes in two ways, as a JSON object and as names split at "|". The second reaches
// the lookups with input that would rarely be valid JSON.
void feedItems(const char* bytes, std::size_t size, const QString& text)
{
    Station& s = station();
    s.source.eichrecht = size % 2 == 1;
    // With false as the last argument, malformed text gives a discarded value instead of an
    // exception.
    const nlohmann::json json = nlohmann::json::parse(bytes, bytes + size, nullptr, false);
    feedMonitors(bytes, size, json);
    if (json.is_object()) {
        try {
            getItem(json.get<type::GetVariableData>());
        } catch (const std::exception&) {
        }
        // A try of its own, so that bytes that don't fit a read are still tried as a write.
        try {
            setItem(json.get<type::SetVariableData>());
        } catch (const std::exception&) {
        }
    }
    // component|instance|evse|variable|instance|value
    const QStringList f = text.split(QLatin1Char('|'));
    // QStringList::value gives an empty string for a missing field, so any number of separators
    // will do.
    type::GetVariableData get;
    get.component.name = f.value(0);
    get.component.instance = f.value(1);
    if (!f.value(2).isEmpty()) {
        get.component.evse = type::EVSE();
        // toInt gives 0 for text that is no number, so "x" asks for EVSE 0. An empty field leaves
        // the EVSE out altogether.
        get.component.evse->id = f.value(2).toInt();
    }
    get.variable.name = f.value(3);
    get.variable.instance = f.value(4);
    // -1 stands for a request without an attribute type; 0 to 3 are then tried as attribute
    // numbers.
    for (int attribute = -1; attribute < 4; ++attribute) {
        get.attributeType.reset();
        if (attribute >= 0)
            get.attributeType = type::AttributeEnum::fromNumber(attribute);
        getItem(get);
    }
    type::SetVariableData set;
    set.component = get.component;
    set.variable = get.variable;
    set.attributeValue = f.value(5);
    setItem(set);
    // Builds report data for the variables of the named component. An unknown component gives an
    // empty list, so the loop doesn't run.
    type::ReportData data;
    for (IVariable* v : s.model.FindComponent(get.component) ? s.model.FindComponent(get.component)->GetVariables()
                                                            : QVector<IVariable*>())
        s.model.MakeReportData(*v, data, true);
}

} // namespace

// Called by libFuzzer once per input. Failures show as an abort, a sanitizer report or an escaping
// exception, so the return value is 0 for every input that gets to the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The static makes the handler go in once, on the first input, and the comma expression gives
    // it a value to hold.
    static const bool quiet = (qInstallMessageHandler(silence), true);
    (void)quiet;
    const char* bytes = reinterpret_cast<const char*>(data);
    const int length = static_cast<int>(size);
    // The bytes as UTF-8 and, for lone surrogates and odd units, as raw UTF-16.
    const QString texts[] = {QString::fromUtf8(bytes, length),
                             QString(reinterpret_cast<const QChar*>(data), length / 2)};

    RecordingObserver observer;
    RecordingProvider provider;
    // Takes pointers to the observer and provider, which are therefore declared before it. All
    // three are new for each input, unlike the shared station.
    TestComponent owner(QStringLiteral("Fuzz"), QString(), &observer, &provider);
    // The allowed values mix whole and decimal numbers, a letter and the empty string, so number
    // and text classes each have something that fits.
    auto chars = Chars(type::DataEnum(ocpp2_enum_decl::DataEnum::string), true, {"1", "2.5", "a", ""});
    chars.maxLimit = 64;

    // Runs the classes with both readings of the bytes. Each starts from a known value, so a
    // refused text has something to be compared with.
    for (const QString& text : texts) {
        feed<IntRO>(&owner, 1, chars, text);
        feed<IntROP>(&owner, 1, chars, text);
        feed<IntRWP>(&owner, 1, chars, text);
        feed<UIntRWP>(&owner, 1u, chars, text);
        feed<DoubleRO>(&owner, 1.0, chars, text);
        feed<DoubleRWP>(&owner, 1.0, chars, text);
        feed<BoolRW>(&owner, false, chars, text);
        feed<BoolRWP>(&owner, false, chars, text);
        feed<BoolRO>(&owner, false, chars, text);
        feed<BoolROP>(&owner, false, chars, text);
        feed<StringRWP>(&owner, QStringLiteral("a"), chars, text);
        feed<StringRO>(&owner, QStringLiteral("a"), chars, text);
        feed<StringROP>(&owner, QStringLiteral("a"), chars, text);
        feed<IntListRW>(&owner, QVector<int>{1}, chars, text);
        feed<StringListRO>(&owner, QVector<QString>{"a"}, chars, text);
        feed<ConnectorStatusROP>(&owner, Option<type::ConnectorStatusEnum>(0), chars, text);
        feed<LteNetworkRO>(&owner, Option<type::LTENetworkTypeEnum>(0), chars, text);
        feed<LteSignalRO>(&owner, Option<type::LTESignalStrengthEnum>(0), chars, text);
        feed<LteStateRO>(&owner, Option<type::LTEStateEnum>(0), chars, text);
        feed<WlanEncryptionRO>(&owner, Option<type::WLANEcryptionTypeEnum>(0), chars, text);
        feed<WlanSignalRO>(&owner, Option<type::WLANSignalStrengthEnum>(0), chars, text);
        feed<CachePolicyRWP>(&owner, Options<type::AuthCachePolicyOption>{Option<type::AuthCachePolicyOption>(0), {}},
                             chars, text);
        feed<PublicKeyRWP>(&owner,
                           Options<type::PublicKeyWithSignedMeterValueOption>{
                               Option<type::PublicKeyWithSignedMeterValueOption>(0),
                               QVector<type::PublicKeyWithSignedMeterValueOption>{
                                   Option<type::PublicKeyWithSignedMeterValueOption>(2)}},
                           chars, text);
        feed<PvModeRWP>(&owner, Options<type::PVChargingMode>{Option<type::PVChargingMode>(0), {}}, chars, text);
        feed<RateUnitsROP>(&owner,
                           Members<type::ChargingRateUnitEnum>{{Option<type::ChargingRateUnitEnum>(0)},
                                                               QVector<type::ChargingRateUnitEnum>{
                                                                   Option<type::ChargingRateUnitEnum>(1)}},
                           chars, text);
        feed<ProtocolsROP>(&owner, Members<type::FileTransferProtocol>{}, chars, text);
        feed<FormatsRO>(&owner, Members<type::MessageFormatEnum>{}, chars, text);
        feed<PrioritiesRO>(&owner, Members<type::MessagePriorityEnum>{}, chars, text);
        feed<TxPointsRO>(&owner, Members<type::TxStartStopPoint>{}, chars, text);
        feed<MeasurandsRWP>(&owner, Members<type::MeasurandEnum>{{Option<type::MeasurandEnum>(3)}, {}}, chars, text);
        feed<TimeSourcesRWP>(&owner, TimeSources{}, chars, text);

        ClockVariable clock(&owner, {}, "DateTime", chars);
        // This variable must refuse any text, forced or not, so a single success is a failure.
        if (clock.SetValueFromString(text, true) || clock.SetValueFromString(text, false))
            std::abort();

        // The list starts with a known entry, because an empty one couldn't show that a failed
        // conversion had cleared it.
        QVector<int> ints{7};
        if (!ValueFromString(text, ints) && ints != QVector<int>{7})
            std::abort();
        QVector<QString> strings{QStringLiteral("s")};
        if (!ValueFromString(text, strings) && strings != QVector<QString>{QStringLiteral("s")})
            std::abort();
        // No result is checked for these two conversions; they are run for crashes and sanitizer
        // reports only.
        QVector<type::MeasurandEnum> measurands;
        ValueFromString(text, measurands);
        ocpp::type::DateTime when;
        ValueFromString(text, when);

        Members<type::TimeSource> list{{Option<type::TimeSource>(2)}, {}};
        // The member list is compared through its text form, under the same rule: a refused text
        // must leave it as it was.
        const QString listBefore = list.ToString();
        if (!list.FromString(text) && list.ToString() != listBefore)
            std::abort();

        StringRWP s(&owner, QString(), "S", chars);
        s.IsValidValue(text);
    }
    // Takes the raw bytes with their length, so zero bytes inside the input are passed on as well.
    ParseValuesList(bytes, length);
    feedItems(bytes, size, texts[0]);
    return 0;
}
