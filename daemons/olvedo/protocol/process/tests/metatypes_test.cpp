// The types the daemon's start-up registers: every name known, aliases on one id, the values a
// new record holds, and a list of error pairs crossing threads intact.

#include "process/DaemonMetatypes.h"

#include "certificates/ICertificateHelper.h"
#include "errors/ErrorPair.h"
#include "messages/Types.h"

#include <QMetaType>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

namespace {

TEST(OlvedoDaemonMetatypes, EveryNameIsKnownAndCertificateUsageHasBoth)
{
    ocpp16::RegisterDaemonMetatypes();
    ocpp16::RegisterDaemonMetatypes(); // a second registration is harmless
    for (const char* name :
         {"DatabaseId", "AuthorizationType", "cErrorHandler::eErrorId", "ocpp::ErrorPair", "QList<ocpp::ErrorPair>",
          "CCertificateHelper::CertificateUsage", "CertificateUsage", "ocpp::type::ChargePointErrorCode",
          "ocpp::type::AuthorizationData", "QProcess::ProcessState", "libCommon::CRawCurlUploadProcess::ProcessResult",
          "libCommon::CRawCurlUploadProcess::ErrorType", "KeyPaths::eSecureKeyPath"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
    EXPECT_EQ(QMetaType::type("CertificateUsage"), QMetaType::type("CCertificateHelper::CertificateUsage"));
    EXPECT_EQ(QMetaType::type("CertificateUsage"), qMetaTypeId<ICertificateHelper::CertificateUsage>());
    // Enumerations travel as 4-byte enumerations.
    EXPECT_EQ(QMetaType::sizeOf(QMetaType::type("DatabaseId")), 4);
    EXPECT_TRUE(QMetaType::typeFlags(QMetaType::type("AuthorizationType")) & QMetaType::IsEnumeration);
    // The process class's enumeration keeps its value names.
    const QMetaType state(QMetaType::type("QProcess::ProcessState"));
    ASSERT_NE(state.metaObject(), nullptr);
    EXPECT_GE(state.metaObject()->indexOfEnumerator("ProcessState"), 0);
    // A new error pair and a new error code hold no code.
    EXPECT_EQ(ocpp::ErrorPair().errorCode, -1);
    EXPECT_EQ(ocpp::type::ChargePointErrorCode().value, -1);
}

class Relay : public QObject
{
    Q_OBJECT
signals:
    void sigList(QList<ocpp::ErrorPair> list);
};

TEST(OlvedoDaemonMetatypes, ErrorPairListsCrossThreadsIntact)
{
    ocpp16::RegisterDaemonMetatypes();
    const QList<ocpp::ErrorPair> sent{{0xC00201, 4}, {0x402006, 7}};
    QThread thread;
    QObject receiver;
    receiver.moveToThread(&thread);
    QList<ocpp::ErrorPair> received;
    Relay relay;
    QObject::connect(
        &relay, &Relay::sigList, &receiver,
        [&](const QList<ocpp::ErrorPair>& list) {
            received = list;
            thread.quit();
        },
        Qt::QueuedConnection);
    thread.start();
    emit relay.sigList(sent);
    ASSERT_TRUE(thread.wait(5000));
    EXPECT_EQ(received, sent);
}

} // namespace

#include "metatypes_test.moc"
