// The built model against the catalogue table transcribed from the component tables, field
// by field in GetVariables order, with and without the calibration law; then the behaviour
// of the components that the table cannot show.

#include "StationModel.h"
#include "VariableClasses.h"

#include "core/CDatabase.h"
#include "setup/CBaseConfiguration.h"

#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

using namespace dmtest;

namespace catalogue_test {

struct Row
{
    int line = 0;
    QStringList f;
};

QVector<Row> readCatalogue()
{
    QVector<Row> rows;
    QFile file(QStringLiteral(DEVICEMODEL_TEST_DATA "/catalogue.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    int line = 0;
    while (!in.atEnd()) {
        const QString text = in.readLine();
        ++line;
        if (text.isEmpty() || text.startsWith(QLatin1Char('#')))
            continue;
        rows.append({line, text.split(QLatin1Char('|'))});
    }
    return rows;
}

template <typename E>
QString allowedText(const std::optional<QVector<E>>& allowed)
{
    if (!allowed)
        return QStringLiteral("-");
    if (allowed->isEmpty())
        return QStringLiteral("(none)");
    QStringList texts;
    for (const E& e : *allowed)
        texts.append(e.toString());
    return texts.join(QLatin1Char(','));
}

struct TypeInfo
{
    QString type;
    QString allowed = QStringLiteral("-");
};

template <typename V>
bool as(const IVariable* v)
{
    return dynamic_cast<const V*>(v) != nullptr;
}

template <typename E>
bool asEnum(const IVariable* v, TypeInfo& info)
{
    if (!as<TVariable<E, true, false>>(v) && !as<TVariable<E, true, true>>(v))
        return false;
    info.type = QStringLiteral("enum:") + QString::fromLatin1(E::name());
    return true;
}

template <typename E>
bool asOption(const IVariable* v, TypeInfo& info)
{
    const auto* o = dynamic_cast<const TVariable<Options<E>, false, true>*>(v);
    if (!o)
        return false;
    info = {QStringLiteral("option:") + QString::fromLatin1(E::name()), allowedText(o->GetValue().allowed)};
    return true;
}

template <typename E, bool RO, bool P>
bool asMembers(const IVariable* v, TypeInfo& info)
{
    const auto* m = dynamic_cast<const TVariable<Members<E>, RO, P>*>(v);
    if (!m)
        return false;
    info = {QStringLiteral("members:") + QString::fromLatin1(E::name()), allowedText(m->GetValue().allowed)};
    return true;
}

TypeInfo describe(const IVariable* v)
{
    TypeInfo info;
    if (as<IntRO>(v) || as<IntROP>(v) || as<IntRWP>(v) || as<TVariable<int, false, false>>(v))
        info.type = QStringLiteral("int");
    else if (as<UIntRWP>(v))
        info.type = QStringLiteral("uint");
    else if (as<DoubleRO>(v) || as<DoubleRWP>(v))
        info.type = QStringLiteral("double");
    else if (as<BoolRW>(v) || as<BoolRWP>(v) || as<BoolRO>(v) || as<BoolROP>(v))
        info.type = QStringLiteral("bool");
    else if (as<StringRWP>(v) || as<StringRO>(v) || as<StringROP>(v) || as<devicemodel::CProtectedText>(v))
        info.type = QStringLiteral("string");
    else if (as<IntListRW>(v))
        info.type = QStringLiteral("int[]");
    else if (as<StringListRO>(v))
        info.type = QStringLiteral("string[]");
    else if (as<ClockVariable>(v))
        info.type = QStringLiteral("datetime");
    else if (const auto* t = dynamic_cast<const TimeSourcesRWP*>(v))
        info = {QStringLiteral("sequence:TimeSource"), allowedText(t->GetValue().allowed)};
    else if (asEnum<type::ConnectorStatusEnum>(v, info) || asEnum<type::LTENetworkTypeEnum>(v, info) ||
             asEnum<type::LTESignalStrengthEnum>(v, info) || asEnum<type::LTEStateEnum>(v, info) ||
             asEnum<type::WLANSignalStrengthEnum>(v, info) || asEnum<type::WLANEcryptionTypeEnum>(v, info) ||
             asOption<type::AuthCachePolicyOption>(v, info) ||
             asOption<type::PublicKeyWithSignedMeterValueOption>(v, info) || asOption<type::PVChargingMode>(v, info) ||
             asMembers<type::ChargingRateUnitEnum, true, true>(v, info) ||
             asMembers<type::FileTransferProtocol, true, true>(v, info) ||
             asMembers<type::MessageFormatEnum, true, false>(v, info) ||
             asMembers<type::MessagePriorityEnum, true, false>(v, info) ||
             asMembers<type::TxStartStopPoint, true, false>(v, info) ||
             asMembers<type::MeasurandEnum, false, true>(v, info))
        ;
    else
        info.type = QStringLiteral("?");
    return info;
}

QString orDash(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString limitText(const std::optional<double>& limit)
{
    return limit ? QString::number(*limit, 'g', 12) : QStringLiteral("-");
}

QString flagsOf(const IVariable* v)
{
    QStringList flags;
    if (v->IsReadOnly())
        flags << QStringLiteral("RO");
    if (v->IsPersistent())
        flags << QStringLiteral("P");
    return flags.isEmpty() ? QStringLiteral("-") : flags.join(QLatin1Char(','));
}

// The table's shorthands for the long lists.
QString expand(QString text, double maxPower)
{
    const QString txSet = QStringLiteral("Energy.Active.Import.Register,Power.Active.Import,Power.Offered,"
                                         "Current.Offered,Current.Import,Voltage,SoC");
    if (text == QLatin1String("@measurands"))
        return MeasurandNames().join(QLatin1Char(','));
    if (text == QLatin1String("@txset"))
        return txSet;
    if (text == QLatin1String("@maxpower"))
        return QString::number(maxPower, 'g', 12);
    return text;
}

void compareWithTable(bool eichrecht)
{
    const double maxPower = 7400.0;
    StationModel station(eichrecht, maxPower);
    const QVector<Row> rows = readCatalogue();
    ASSERT_EQ(rows.size(), 218);
    QVector<Row> expected;
    for (const Row& row : rows) {
        ASSERT_EQ(row.f.size(), 15) << "line " << row.line;
        const QString& shown = row.f[14];
        if (shown == QLatin1String("all") || shown == QLatin1String(eichrecht ? "on" : "off"))
            expected.append(row);
    }
    QVector<const IVariable*> built;
    for (IComponent* component : station.model->GetComponents()) {
        for (const IVariable* v : qAsConst(*component).GetVariables())
            built.append(v);
    }
    ASSERT_EQ(built.size(), expected.size());
    for (int i = 0; i < built.size(); ++i) {
        const IVariable* v = built[i];
        const QStringList& f = expected[i].f;
        const auto& c = v->GetCharacteristics();
        const TypeInfo info = describe(v);
        QString initial = TextOf(*v);
        if (f[12] == QLatin1String("*"))
            initial = QStringLiteral("*");
        const QStringList actual{v->GetComponent()->GetUniqueName(),
                                 v->GetName(),
                                 orDash(v->GetInstance()),
                                 info.type,
                                 flagsOf(v),
                                 c.dataType.toString(),
                                 orDash(c.unit),
                                 limitText(c.minLimit),
                                 limitText(c.maxLimit),
                                 orDash(c.valuesList),
                                 c.supportsMonitoring ? QStringLiteral("yes") : QStringLiteral("no"),
                                 v->HasMinSet() ? QString::number(v->GetMinSet(0)) : QStringLiteral("-"),
                                 orDash(initial),
                                 info.allowed};
        QStringList wanted = f.mid(0, 14);
        for (QString& w : wanted)
            w = expand(w, maxPower);
        EXPECT_EQ(actual, wanted) << "table line " << expected[i].line;
        EXPECT_FALSE(v->HasMaxSet()) << "table line " << expected[i].line;
    }
}

} // namespace catalogue_test

using catalogue_test::compareWithTable;

TEST(DeviceModelCatalogue, MatchesTheTableWithoutCalibrationLaw)
{
    compareWithTable(false);
}

TEST(DeviceModelCatalogue, MatchesTheTableUnderCalibrationLaw)
{
    compareWithTable(true);
}

TEST(DeviceModelCatalogue, EachComponentHasItsIdentityAndState)
{
    StationModel station;
    auto& m = *station.model;
    struct Case
    {
        IComponent* component;
        const char* uniqueName;
        int evse, connector;
        bool enabled, available, problem;
    };
    const Case cases[] = {
        {&m.OCPPCommCtrlr, "OCPPCommCtrlr_", 0, 0, true, true, false},
        {&m.ChargingStation, "ChargingStation_", 0, 0, true, true, false},
        {&m.DeviceDataCtrlr, "DeviceDataCtrlr_", 0, 0, true, true, false},
        {&m.ClockCtrlr, "ClockCtrlr_", 0, 0, true, true, false},
        {&m.SecurityCtrlr, "SecurityCtrlr_", 0, 0, true, true, false},
        {&m.AuthCtrlr, "AuthCtrlr_", 0, 0, false, true, false},
        {&m.AuthCacheCtrlr, "AuthCacheCtrlr_", 0, 0, true, true, false},
        {&m.LocalAuthListCtrlr, "LocalAuthListCtrlr_", 0, 0, false, true, false},
        {&m.TxCtrlr, "TxCtrlr_", 0, 0, true, true, false},
        {&m.SampledDataCtrlr, "SampledDataCtrlr_", 0, 0, true, true, false},
        {&m.AlignedDataCtrlr, "AlignedDataCtrlr_", 0, 0, false, true, false},
        {&m.ReservationCtrlr, "ReservationCtrlr_", 0, 0, true, true, false},
        {&m.SmartChargingCtrlr, "SmartChargingCtrlr_", 0, 0, true, true, false},
        {&m.TariffCostCtrlr, "TariffCostCtrlr_", 0, 0, true, true, false},
        {&m.MonitoringCtrlr, "MonitoringCtrlr_", 0, 0, true, true, false},
        {&m.DisplayMessageCtrlr, "DisplayMessageCtrlr_", 0, 0, false, false, false},
        {&m.EVSE, "EVSE_", 1, 0, true, true, false},
        {&m.Connector, "Connector_", 1, 1, true, true, false},
        {&m.ISO15118Ctrlr, "ISO15118Ctrlr_", 0, 0, true, true, false},
        {&m.DataLinkLte, "DataLink_LTE", 0, 0, true, true, false},
        {&m.DataLinkEthernet, "DataLink_Ethernet", 0, 0, true, true, false},
        {&m.DataLinkWlan, "DataLink_WLAN", 0, 0, true, true, false},
        {&m.GridConnectionPoint, "GridConnectionPoint_", 0, 0, false, false, false},
        {&m.DTCCtrlr, "DTCCtrlr_", 0, 0, true, true, false},
        {&m.TemperatureSensor, "TemperatureSensor_", 0, 0, true, true, false},
        {&m.FiscalMetering, "FiscalMetering_", 0, 0, true, false, false},
        {&m.ConnectorPlugRetentionLock, "ConnectorPlugRetentionLock_", 0, 0, true, true, false},
    };
    ASSERT_EQ(std::size(cases), m.GetComponents().size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.uniqueName);
        EXPECT_EQ(m.GetComponents()[i], c.component);
        EXPECT_EQ(c.component->GetUniqueName(), QLatin1String(c.uniqueName));
        EXPECT_EQ(c.component->GetEvseId(), c.evse);
        EXPECT_EQ(c.component->GetConnectorId(), c.connector);
        EXPECT_EQ(c.component->IsEnabled(), c.enabled);
        EXPECT_EQ(c.component->IsAvailable(), c.available);
        EXPECT_EQ(c.component->HasProblem(), c.problem);
        EXPECT_EQ(c.component->IsActive(), c.available);
    }
}

TEST(DeviceModelCatalogue, StateFollowsTheVariablesThatAnswerIt)
{
    StationModel station;
    auto& m = *station.model;
    // Tariff and cost stay enabled and available whatever their own variables say.
    m.TariffCostCtrlr.EnabledTariff.SetValue(false, false);
    EXPECT_TRUE(m.TariffCostCtrlr.IsEnabled());
    EXPECT_TRUE(m.TariffCostCtrlr.IsAvailable());
    // WLAN is available while switched off.
    m.DataLinkWlan.Enabled.SetValue(false, false);
    EXPECT_FALSE(m.DataLinkWlan.IsEnabled());
    EXPECT_TRUE(m.DataLinkWlan.IsAvailable());
    m.Connector.Enabled.SetValue(false, false);
    EXPECT_FALSE(m.Connector.IsEnabled());
    EXPECT_TRUE(m.Connector.IsAvailable());
    // The fiscal meter becomes available with its first identification.
    m.FiscalMetering.Available.SetValue(true, true);
    EXPECT_TRUE(m.FiscalMetering.IsAvailable());
    m.ISO15118Ctrlr.Enabled.SetValue(false, false);
    EXPECT_FALSE(m.ISO15118Ctrlr.IsEnabled());
    m.ConnectorPlugRetentionLock.Problem.SetValue(true, true);
    EXPECT_TRUE(m.ConnectorPlugRetentionLock.HasProblem());
}

TEST(DeviceModelCatalogue, CalibrationLawIsAskedOnEveryCallAndHiddenValuesStay)
{
    StationModel station;
    auto& m = *station.model;
    auto& auth = m.AuthCtrlr;
    EXPECT_FALSE(auth.IsEnabled());
    ASSERT_TRUE(auth.Enabled.SetValueFromString(QStringLiteral("true"), false));
    EXPECT_TRUE(auth.IsEnabled());
    ASSERT_TRUE(auth.Enabled.SetValueFromString(QStringLiteral("false"), false));

    m.SampledDataCtrlr.SignReadings.SetValue(false, false);
    const int reads = station.source.eichrechtReads;
    station.source.eichrecht = true;
    EXPECT_TRUE(auth.IsEnabled());
    EXPECT_EQ(auth.GetVariables().first(), &auth.EnabledCalibrationLaw);
    EXPECT_EQ(m.SampledDataCtrlr.GetVariables().size(), 8);
    EXPECT_EQ(m.AlignedDataCtrlr.GetVariables().size(), 8);
    EXPECT_EQ(station.source.eichrechtReads, reads + 4);
    // The writable Enabled is out of reach, and keeps its value.
    EXPECT_EQ(auth.FindVariable(VariableRecord(QStringLiteral("enabled"))), &auth.EnabledCalibrationLaw);
    EXPECT_FALSE(auth.Enabled.GetValue());

    station.source.eichrecht = false;
    EXPECT_EQ(auth.GetVariables().first(), &auth.Enabled);
    EXPECT_EQ(m.SampledDataCtrlr.GetVariables().size(), 7);
    EXPECT_EQ(m.SampledDataCtrlr.FindVariable(VariableRecord(QStringLiteral("SignReadings"))), nullptr);
    EXPECT_FALSE(m.SampledDataCtrlr.SignReadings.GetValue());
}

TEST(DeviceModelCatalogue, EvsePowerLimitComesFromTheSourceAtConstruction)
{
    StationModel station(false, 22000.0);
    EXPECT_EQ(station.model->EVSE.Power.GetCharacteristics().maxLimit, std::optional<double>(22000.0));
    station.source.maxPower = 1.0;
    EXPECT_EQ(station.model->EVSE.Power.GetCharacteristics().maxLimit, std::optional<double>(22000.0));
}

TEST(DeviceModelCatalogue, LimitsRefuseOutsideValues)
{
    StationModel station;
    auto& m = *station.model;
    struct Case
    {
        IVariable* variable;
        const char* text;
        bool taken;
    };
    const Case cases[] = {
        {&m.OCPPCommCtrlr.HeartbeatInterval, "59", false},
        {&m.OCPPCommCtrlr.HeartbeatInterval, "60", true},
        {&m.OCPPCommCtrlr.WebSocketPingInterval, "-1", false},
        {&m.TxCtrlr.EVConnectionTimeOut, "0", false},
        {&m.SampledDataCtrlr.TxUpdatedInterval, "0", false},
        {&m.SampledDataCtrlr.TxUpdatedInterval, "1", true},
        {&m.MonitoringCtrlr.OfflineQueuingSeverity, "10", false},
        {&m.MonitoringCtrlr.OfflineQueuingSeverity, "-1", false},
        {&m.MonitoringCtrlr.OfflineQueuingSeverity, "9", true},
        {&m.ChargingStation.ConfiguredCustomerLimit, "22081", false},
        {&m.ChargingStation.ConfiguredCustomerLimit, "7400", true},
        {&m.SmartChargingCtrlr.PVExcessMode, "Sunny", false},
        {&m.SmartChargingCtrlr.PVExcessMode, "solaronly", true},
        {&m.AuthCacheCtrlr.Policy, "LRU", true},
        {&m.SecurityCtrlr.BasicAuthPassword, "0123456789abcde", false},
        {&m.SecurityCtrlr.BasicAuthPassword, "0123456789abcdef", true},
        {&m.SecurityCtrlr.BasicAuthPassword, "0123456789abcdef0123456789abcdef01234567", true},
        {&m.SecurityCtrlr.BasicAuthPassword, "0123456789abcdef0123456789abcdef012345678", false},
        {&m.ClockCtrlr.DateTime, "2026-01-01T00:00:00Z", false},
        {&m.DeviceDataCtrlr.ItemsPerMessageGetReport, "5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable->GetKey().toStdString() + " " + c.text);
        EXPECT_EQ(c.variable->SetValueFromString(QString::fromLatin1(c.text), false), c.taken);
    }
    EXPECT_EQ(station.provider.table.value(QStringLiteral("ChargingStation-ConfiguredCustomerLimit")),
              QStringLiteral("7400"));
    EXPECT_EQ(station.provider.table.value(QStringLiteral("OCPPCommCtrlr-HeartbeatInterval")), QStringLiteral("60"));
}

namespace catalogue_test {

class HubProductSetup : public CProductSetup
{
public:
    HubProductSetup() : CProductSetup(QPointer<cBranding>()) {}
};

} // namespace catalogue_test

TEST(DeviceModelCatalogue, ReadsTheHubAsItsDataSource)
{
    catalogue_test::HubProductSetup setup;
    CDatabase hub(setup);
    IDatabase& db = hub.Database();
    db.SetMaxPower(7400.0);
    RecordingObserver observer;
    RecordingProvider provider;
    devicemodel::DeviceModel model(&hub, &observer, &provider);
    EXPECT_EQ(model.EVSE.Power.GetCharacteristics().maxLimit, std::optional<double>(7400.0));
    EXPECT_EQ(model.SampledDataCtrlr.GetVariables().size(), 7);
    EXPECT_FALSE(model.AuthCtrlr.IsEnabled());
    db.SetEichrechtEnabled(true);
    EXPECT_EQ(model.SampledDataCtrlr.GetVariables().size(), 8);
    EXPECT_TRUE(model.AuthCtrlr.IsEnabled());
}
