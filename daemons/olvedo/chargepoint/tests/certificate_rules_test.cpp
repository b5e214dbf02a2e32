// The certificate decisions: the usage a certificate or a signing request is for, and how a
// finished signing request reaches the CSMS under each ISO 15118 extension.

#include "requests/CertificateRules.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using Usage = ::ICertificateHelper::CertificateUsage;

TEST(CertificateRules, UsagesOfClientAndInstalledCertificates)
{
    // Only 0 selects OCPP. The -1 below lands on OCPP20 like 1 does, so the choice hangs on being
    // zero and not on being positive.
    EXPECT_EQ(cp16::ClientCertificateUsage(0), Usage::OCPP);
    EXPECT_EQ(cp16::ClientCertificateUsage(1), Usage::OCPP20);
    EXPECT_EQ(cp16::ClientCertificateUsage(-1), Usage::OCPP20);

    // The certificate type is matched number by number: 0, 1 and 2 each have their own root usage,
    // while 3, just past them, and -1, just before them, both give Undefined instead of the
    // nearest root.
    const std::pair<int, Usage> installs[] = {
        {0, Usage::V2GRootCertificate},           {1, Usage::MORootCertificate},
        {2, Usage::CentralSystemRootCertificate}, {3, Usage::Undefined},
        {-1, Usage::Undefined},
    };
    for (const auto& [type, usage] : installs)
        EXPECT_EQ(cp16::InstallCertificateUsage(type), usage) << type;
}

TEST(CertificateRules, OnlyTheStationsOwnCertificatesStartASigningRequest)
{
    using cp16::CsrTrigger;
    // The first member is a plain int so that a bare number such as 7 can stand beside the
    // enumerators. The three outcomes must stay apart: a root usage is reported as unknown,
    // whereas Undefined and 7 are passed over.
    const std::pair<int, CsrTrigger> cases[] = {
        {Usage::OCPP, CsrTrigger::Start},
        {Usage::V2GPub, CsrTrigger::Start},
        {Usage::V2GPE, CsrTrigger::Start},
        {Usage::OCPP20, CsrTrigger::Start},
        {Usage::V2GRootCertificate, CsrTrigger::UnknownUsage},
        {Usage::MORootCertificate, CsrTrigger::UnknownUsage},
        {Usage::CentralSystemRootCertificate, CsrTrigger::UnknownUsage},
        {Usage::Undefined, CsrTrigger::Ignore},
        {7, CsrTrigger::Ignore},
    };
    for (const auto& [usage, trigger] : cases)
        EXPECT_EQ(cp16::CsrTriggerFor(usage), trigger) << usage;
}

// The first two members are the input, the others the expected CsrDelivery. send and unknownUsage
// are independent: extension 0 with the MO root still sends, with empty data and the usage
// flagged, while extension 1 with the V2G root is flagged and not sent.
struct Delivery
{
    int extension;
    int usage;
    bool signCertificate;
    bool send;
    bool unknownUsage;
    const char* vendorId;
    const char* data;
};

TEST(CertificateRules, AFinishedSigningRequestTakesTheExtensionsForm)
{
    const Delivery cases[] = {
        {0, Usage::OCPP, true, true, false, "org.openchargealliance.iso15118pnc", "{}"},
        {0, Usage::OCPP20, true, true, false, "org.openchargealliance.iso15118pnc", "{}"},
        {0, Usage::V2GPub, false, true, false, "org.openchargealliance.iso15118pnc", R"({"csr":"CSR"})"},
        {0, Usage::MORootCertificate, false, true, true, "org.openchargealliance.iso15118pnc", "{}"},
        {0, Usage::Undefined, false, true, true, "org.openchargealliance.iso15118pnc", "{}"},
        {1, Usage::OCPP, false, true, false, "iso15118",
         R"({"csr":"CSR","typeOfCertificate":"ChargingStationCertificate"})"},
        {1, Usage::OCPP20, false, true, false, "iso15118",
         R"({"csr":"CSR","typeOfCertificate":"ChargingStationCertificate"})"},
        {1, Usage::V2GPub, false, true, false, "iso15118", R"({"csr":"CSR","typeOfCertificate":"V2GCertificate"})"},
        {1, Usage::Undefined, false, true, false, "iso15118", R"({"csr":"CSR"})"},
        {1, Usage::V2GRootCertificate, false, false, true, "iso15118", "{}"},
        {2, Usage::OCPP, false, true, false, "de.Velmora.config", "{}"},
        {2, Usage::V2GPub, false, true, false, "de.Velmora.config", "{}"},
        {5, Usage::OCPP, false, true, false, "", "{}"},
    };
    for (const Delivery& c : cases) {
        SCOPED_TRACE(testing::Message() << "extension " << c.extension << " usage " << c.usage);
        const cp16::CsrDelivery out = cp16::CsrDeliveryFor(c.extension, c.usage, QStringLiteral("CSR"));
        EXPECT_EQ(out.signCertificate, c.signCertificate);
        EXPECT_EQ(out.send, c.send);
        EXPECT_EQ(out.unknownUsage, c.unknownUsage);
        EXPECT_EQ(out.vendorId.toStdString(), c.vendorId);
        // QJsonObject keeps its keys sorted, so the compact text is stable and can be compared as
        // a whole: csr comes before typeOfCertificate whatever the order of insertion.
        EXPECT_EQ(QJsonDocument(out.data).toJson(QJsonDocument::Compact).toStdString(), c.data);
    }
}

TEST(CertificateRules, TheHourlyCounterChecksEveryTwentyThirdTick)
{
    // The counter is the caller's and is changed by each call. Starting from 1, the checks fall on
    // ticks 23, 46 and 69; tick 70 is one past the third check and leaves the counter at 2, one
    // above its start.
    int counter = 1;
    QList<int> checks;
    for (int tick = 1; tick <= 70; ++tick)
        if (cp16::CertificateCheckTick(counter))
            checks.append(tick);
    EXPECT_EQ(checks, (QList<int>{23, 46, 69}));
    EXPECT_EQ(counter, 2);
}

TEST(CertificateRules, MessageIdsOfTheTwoExtensionsCompareExactly)
{
    // Each text is looked up in both tables, since an id may exist in one extension only:
    // TriggerMessage is known to the first, ExtendedTriggerMessage to the operator's. The
    // lower-case installcertificate and the empty text are unknown to both.
    const std::tuple<const char*, int, int> cases[] = {
        {"CertificateSigned", cp16::OcaCertificateSigned, cp16::OperatorCertificateSigned},
        {"TriggerMessage", cp16::OcaTriggerMessage, cp16::OperatorUnknown},
        {"ExtendedTriggerMessage", cp16::OcaUnknown, cp16::OperatorExtendedTriggerMessage},
        {"Authorize", cp16::OcaAuthorize, cp16::OperatorAuthorize},
        {"GetCertificateStatus", cp16::OcaGetCertificateStatus, cp16::OperatorGetCertificateStatus},
        {"Update15118EVCertificate", cp16::OcaUnknown, cp16::OperatorUpdate15118EVCertificate},
        {"CertificateSignedPEV2G", cp16::OcaUnknown, cp16::OperatorCertificateSignedPEV2G},
        {"TriggerSignPEV2G", cp16::OcaUnknown, cp16::OperatorUnknown},
        {"installcertificate", cp16::OcaUnknown, cp16::OperatorUnknown},
        {"", cp16::OcaUnknown, cp16::OperatorUnknown},
    };
    for (const auto& [text, oca, operatorId] : cases) {
        EXPECT_EQ(cp16::OcaMessageIdOf(QString::fromLatin1(text)), oca) << text;
        EXPECT_EQ(cp16::OperatorMessageIdOf(QString::fromLatin1(text)), operatorId) << text;
    }
    // The way back from id to text; a number without a message, here 11, gives an empty text.
    EXPECT_EQ(cp16::OcaMessageIdText(cp16::OcaTriggerSignPEV2G).toStdString(), "TriggerSignPEV2G");
    EXPECT_TRUE(cp16::OcaMessageIdText(11).isEmpty());
}

TEST(CertificateRules, TheOcspStatusIsAskedEveryFiveDaysEitherWay)
{
    // A fixed time in UTC keeps the offsets exact: no clock reading and no change to summer time
    // can move a case across the limit.
    const QDateTime now(QDate(2026, 6, 10), QTime(12, 0), Qt::UTC);
    // Offsets in seconds from now to the stored date. The limit is inclusive: at -5 * 86400 + 1
    // one second is still lacking, at -5 * 86400 the request is due. A date five days ahead is due
    // as well, so a clock that was set back cannot put the request off for long.
    const std::pair<qint64, bool> cases[] = {
        {-4 * 86400, false}, {-5 * 86400 + 1, false}, {-5 * 86400, true}, {4 * 86400, false},
        {5 * 86400, true},   {0, false},
    };
    for (const auto& [offset, due] : cases)
        EXPECT_EQ(cp16::OcspRequestDue(now.addSecs(offset), now), due) << offset;
    // An invalid date, as when none has been kept yet, counts as due.
    EXPECT_TRUE(cp16::OcspRequestDue(QDateTime(), now));
}

} // namespace
