// Trouble-code configuration and lists, and the LTE modem's access point, identities and PIN.

#include "HubFixture.h"

#include "stationtest/LogCapture.h"

namespace {

// Drops the classifications, so that a test can compare the codes and their order alone.
QVector<int> codes(const DtcList& list)
{
    QVector<int> out;
    for (const DtcConfigEntry& e : list)
        out.append(e.code);
    return out;
}

} // namespace

TEST_F(HubFixture, TroubleCodesKeepOnlyConfiguredCodes)
{
    hub->SetDTCConfig(R"([{"code":2,"classification":7},{"code":5,"classification":1}])");
    // Code 1 is not configured and is dropped; code 2 takes classification 7 from the
    // configuration. The passive list was empty and stays so, which is why only the active one
    // gives a notice.
    hub->SetDTCs(R"({"active_dtcs":[1,2],"passive_dtcs":[]})");
    ASSERT_EQ(hub->GetActiveDTCs().size(), 1);
    EXPECT_EQ(hub->GetActiveDTCs()[0], (DtcConfigEntry{2, 7}));
    EXPECT_TRUE(hub->GetPassiveDTCs().isEmpty());
    EXPECT_EQ(notices, QVector<DatabaseId>{IdActiveDtcs});

    notices.clear();
    // The comparison is between the filtered lists, [2] and [2], so the unknown code 1 in the text
    // does not count as a change.
    hub->SetDTCs(R"({"active_dtcs":[1,2],"passive_dtcs":[]})");
    EXPECT_TRUE(notices.isEmpty());

    // Another order is a change; active before passive.
    hub->SetDTCs(R"({"active_dtcs":[5,2],"passive_dtcs":[2,"x",2.5,4294967298]})");
    EXPECT_EQ(codes(hub->GetActiveDTCs()), (QVector<int>{5, 2}));
    // Only whole numbers that fit an int are taken. 4294967298 is 2^32 + 2, so cutting it to 32
    // bits would give a second 2 in this list.
    EXPECT_EQ(codes(hub->GetPassiveDTCs()), (QVector<int>{2}));
    EXPECT_EQ(notices, (QVector<DatabaseId>{IdActiveDtcs, IdPassiveDtcs}));

    // A missing key is an empty list.
    notices.clear();
    hub->SetDTCs(R"({"passive_dtcs":[2]})");
    EXPECT_TRUE(hub->GetActiveDTCs().isEmpty());
    // The passive list is still [2] and gives no notice; only the active one went from [5, 2] to
    // empty.
    EXPECT_EQ(notices, QVector<DatabaseId>{IdActiveDtcs});
}

TEST_F(HubFixture, TroubleCodesCompareCodesNotClassifications)
{
    hub->SetDTCConfig(R"([{"code":3,"classification":1}])");
    hub->SetDTCs(R"({"active_dtcs":[3]})");
    // Changes the classification from 1 to 2 while the stored list still holds the entry built
    // with 1.
    hub->SetDTCConfig(R"([{"code":3,"classification":2}])");
    notices.clear();
    hub->SetDTCs(R"({"active_dtcs":[3]})");
    EXPECT_TRUE(notices.isEmpty());
    // Equal codes count as no change, so the new list is not stored and the old entry keeps
    // classification 1.
    EXPECT_EQ(hub->GetActiveDTCs()[0].classification, 1);
}

TEST_F(HubFixture, BrokenTroubleCodeTextKeepsTheLists)
{
    hub->SetDTCConfig(R"([{"code":3,"classification":1}])");
    hub->SetDTCs(R"({"active_dtcs":[3],"passive_dtcs":[3]})");
    // "[]", "null" and "3" are valid JSON but not objects, and have to be refused just like the
    // broken texts.
    for (const char* bad : {"[]", "", "{", "null", "3"}) {
        SCOPED_TRACE(bad);
        notices.clear();
        stationtest::LogCapture log;
        hub->SetDTCs(bad);
        EXPECT_EQ(log.lines(QtCriticalMsg), QStringList{"[DB] Failed to parse DTCs list from JSON"});
        // The lists are filled once before the loop, so each round also shows that the rounds
        // before it left them alone.
        EXPECT_EQ(codes(hub->GetActiveDTCs()), QVector<int>{3});
        EXPECT_EQ(codes(hub->GetPassiveDTCs()), QVector<int>{3});
        EXPECT_TRUE(notices.isEmpty());
    }
}

TEST_F(HubFixture, BrokenTroubleCodeConfigEmptiesItAndThenTheLists)
{
    struct Case { const char* text; const char* reason; };
    const Case cases[] = {
        {R"({"code":3,"classification":1})", "type must be array, but is object"},
        {"[{\"code\":3}]", "classification"},
        {R"([{"code":"3","classification":1}])", "code"},
        {R"([{"code":3.5,"classification":1}])", "code"},
        {R"([{"code":3,"classification":1}] // note)", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each round ends with an empty configuration and empty lists, so both are filled again
        // here.
        hub->SetDTCConfig(R"([{"code":3,"classification":1}])");
        hub->SetDTCs(R"({"active_dtcs":[3],"passive_dtcs":[3]})");
        // Makes sure there is something to lose; otherwise the empty lists checked below would
        // prove nothing.
        ASSERT_EQ(hub->GetActiveDTCs().size(), 1);

        stationtest::LogCapture log;
        hub->SetDTCConfig(c.text);
        const QStringList lines = log.lines(QtCriticalMsg);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith("[DB] Failed to parse DTC config from JSON: ")) << qPrintable(lines[0]);
        EXPECT_TRUE(lines[0].contains(c.reason)) << qPrintable(lines[0]);
        // The log line ends with the setter's full signature, so a change to its name or
        // parameters also changes this text.
        EXPECT_TRUE(lines[0].endsWith(". In virtual void CDatabase::SetDTCConfig(const QString&)")) << qPrintable(lines[0]);

        // Cleared after the broken configuration was read, so the two notices expected below
        // belong to SetDTCs() alone. With no code configured, it filters both lists from [3] down
        // to nothing.
        notices.clear();
        hub->SetDTCs(R"({"active_dtcs":[3],"passive_dtcs":[3]})");
        EXPECT_TRUE(hub->GetActiveDTCs().isEmpty());
        EXPECT_TRUE(hub->GetPassiveDTCs().isEmpty());
        EXPECT_EQ(notices, (QVector<DatabaseId>{IdActiveDtcs, IdPassiveDtcs}));
    }
}

TEST_F(HubFixture, ApnInformationNamesItsSource)
{
    const QString apn = R"({"apnName":"web.example","apnUsername":"u1","apnPassword":"secret"})";
    EXPECT_EQ(hub->GetLteApnName(), "");
    hub->SetLteApnInformation(apn, false);
    EXPECT_EQ(hub->GetLteApnName(), "web.example");
    EXPECT_EQ(hub->GetLteApnUsername(), "u1");
    EXPECT_EQ(notices, QVector<DatabaseId>{IdLteApnInformation});

    notices.clear();
    // The same values from the other source are no change. The flag only selects which id a real
    // change is announced under, as the next call shows with another user name.
    hub->SetLteApnInformation(apn, true);
    EXPECT_TRUE(notices.isEmpty());
    hub->SetLteApnInformation(R"({"apnName":"web.example","apnUsername":"u2"})", true);
    EXPECT_EQ(notices, QVector<DatabaseId>{IdLteApnInformationFromCsms});

    // Not JSON, not an object, or members of another type: both texts empty.
    for (const char* bad : {"not json", "[\"web\"]", R"({"apnName":1})"}) {
        SCOPED_TRACE(bad);
        // Puts good values back, so that emptying them is a change in each round and gives its
        // notice.
        hub->SetLteApnInformation(apn, false);
        notices.clear();
        stationtest::LogCapture log;
        hub->SetLteApnInformation(bad, false);
        EXPECT_EQ(hub->GetLteApnName(), "");
        EXPECT_EQ(hub->GetLteApnUsername(), "");
        EXPECT_EQ(notices, QVector<DatabaseId>{IdLteApnInformation});
        // The password stored just before must not reach the log when the next text fails to
        // parse.
        EXPECT_FALSE(log.contains("secret"));
    }
}

TEST_F(HubFixture, SimPinNamesItsSourceAndIsNeverLogged)
{
    stationtest::LogCapture log;
    EXPECT_EQ(hub->GetLteSimPin(), 0);
    // 0 is already the stored value, so setting it gives no notice.
    hub->SetLteSimPin(0, false);
    EXPECT_TRUE(notices.isEmpty());
    hub->SetLteSimPin(4711, false);
    // The value is compared without its source: 4711 again, now with the flag set, is silent, and
    // only 815 gives the second notice.
    hub->SetLteSimPin(4711, true);
    hub->SetLteSimPin(815, true);
    EXPECT_EQ(hub->GetLteSimPin(), 815);
    EXPECT_EQ(notices, (QVector<DatabaseId>{IdLteSimPin, IdLteSimPinFromCsms}));
    EXPECT_FALSE(log.contains("4711"));
    EXPECT_FALSE(log.contains("815"));
}

TEST_F(HubFixture, AccessDataBuildsTheModemRecord)
{
    EXPECT_FALSE(hub->GetModemInfo().has_value());
    // Three empty texts change no stored value and give no notice, yet from here on the record
    // exists.
    hub->SetLteAccessData("", "", "");
    ASSERT_TRUE(hub->GetModemInfo().has_value());
    EXPECT_EQ(hub->GetModemInfo()->iccid, "");
    EXPECT_TRUE(notices.isEmpty());

    struct Step { const char* imsi; const char* imei; const char* iccid; bool notice; };
    // Each step fills in one more value and expects a notice, so a change in any single one is
    // enough; the last step repeats all three and expects none.
    const Step steps[] = {{"262011", "", "", true}, {"262011", "35000", "", true}, {"262011", "35000", "8949", true},
                          {"262011", "35000", "8949", false}};
    for (const Step& s : steps) {
        notices.clear();
        hub->SetLteAccessData(s.imsi, s.imei, s.iccid);
        EXPECT_EQ(count(IdLteAccessData), s.notice ? 1 : 0) << s.imsi << s.imei << s.iccid;
    }
    EXPECT_EQ(hub->GetLteImsi(), "262011");
    EXPECT_EQ(hub->GetLteImei(), "35000");
    EXPECT_EQ(hub->GetLteIccid(), "8949");
    const ModemRecord modem = hub->GetModemInfo();
    ASSERT_TRUE(modem.has_value());
    EXPECT_EQ(modem->iccid, "8949");
    EXPECT_EQ(modem->imsi, "262011");
    notices.clear();
    // Refreshing the record from unchanged values leaves it as it was and stays silent.
    hub->UpdateModemInfo();
    EXPECT_EQ(hub->GetModemInfo()->imsi, "262011");
    EXPECT_TRUE(notices.isEmpty());
}
