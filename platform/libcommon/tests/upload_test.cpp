// The upload process against real servers on loopback: nginx for http/https, pyftpdlib for
// ftp, the client key of the secured site in a SoftHSM token.
#include "UploadPeers.h"

#include "libCommon/CRawCurlUploadProcess.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using libCommon::CRawCurlUploadProcess;
using libCommon::UploadingTLSConfigurations;

namespace {

using Result = CRawCurlUploadProcess::ProcessResult;

class UploadProcess : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_root = new stationtest::ScratchRoot(false);
        QDir().mkpath(dir("pki"));
        s_pki = new uploadtest::TestPki(dir("pki"));
        s_token = new uploadtest::TokenKey(dir("token"), *s_pki);
        s_nginx = new uploadtest::Nginx(dir("nginx"), s_pki);
        s_ftp = new uploadtest::FtpServer(dir("ftp"));
    }
    static void TearDownTestSuite()
    {
        delete s_ftp;
        delete s_nginx;
        delete s_token;
        delete s_pki;
        delete s_root;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_pki->ok());
        ASSERT_TRUE(s_nginx->ok()) << s_nginx->log().toStdString();
        ASSERT_TRUE(s_ftp->ok());
    }
    static QString dir(const char* name)
    {
        const QString d = s_root->path() + QLatin1Char('/') + QLatin1String(name);
        QDir().mkpath(d);
        return d;
    }
    static QString localFile(const QByteArray& content)
    {
        static int n = 0;
        const QString path = dir("local") + QStringLiteral("/file%1.json").arg(++n);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
    // Runs one attempt to its signal; also makes sure no second signal follows.
    static std::vector<Result> upload(const QString& url, const QString& file, const UploadingTLSConfigurations& tls = {},
                                      bool put = false, QString* signalledFile = nullptr)
    {
        CRawCurlUploadProcess process(QUrl(url), file, tls, put);
        std::vector<Result> results;
        QObject::connect(&process, &CRawCurlUploadProcess::sigCurlRequestFinished,
                         [&](const QString& name, const Result& r) {
                             results.push_back(r);
                             if (signalledFile)
                                 *signalledFile = name;
                         });
        EXPECT_TRUE(process.StartUploading());
        EXPECT_TRUE(stationtest::waitFor([&] { return !results.empty(); }, 20000));
        QCoreApplication::processEvents();
        return results;
    }

    static stationtest::ScratchRoot* s_root;
    static uploadtest::TestPki* s_pki;
    static uploadtest::TokenKey* s_token;
    static uploadtest::Nginx* s_nginx;
    static uploadtest::FtpServer* s_ftp;
};

stationtest::ScratchRoot* UploadProcess::s_root = nullptr;
uploadtest::TestPki* UploadProcess::s_pki = nullptr;
uploadtest::TokenKey* UploadProcess::s_token = nullptr;
uploadtest::Nginx* UploadProcess::s_nginx = nullptr;
uploadtest::FtpServer* UploadProcess::s_ftp = nullptr;

TEST_F(UploadProcess, EachSchemeDeliversTheFileUnchanged)
{
    // Binary content, larger than one read buffer, so streaming and framing are both exercised.
    QByteArray content;
    for (int i = 0; i < 300000; ++i)
        content.append(static_cast<char>(i * 7 + i / 251));

    const QString post = localFile(content);
    QString signalled;
    std::vector<Result> r = upload(s_nginx->url(QStringLiteral("/post/log")), post, {}, false, &signalled);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].status, 0);
    EXPECT_EQ(r[0].kind, CRawCurlUploadProcess::Success) << r[0].errorText.toStdString();
    EXPECT_EQ(r[0].responseCode, 201);
    EXPECT_EQ(signalled, post);
    ASSERT_FALSE(s_nginx->posted().isEmpty());
    EXPECT_TRUE(s_nginx->posted().last() == content);

    struct Case
    {
        const char* name;
        QString url;
        std::function<QByteArray()> stored;
        bool put;
        long code;
    };
    const std::vector<Case> cases{
        {"http PUT", s_nginx->url(QStringLiteral("/dav/a.json")),
         [] { return s_nginx->stored(QStringLiteral("/dav/a.json")); }, true, 201},
        {"ftp", s_ftp->url(QStringLiteral("/b.json")), [] { return s_ftp->stored(QStringLiteral("/b.json")); }, false,
         226},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadingTLSConfigurations tls;
        tls.caPath = s_pki->path(QStringLiteral("ca.pem"));
        r = upload(c.url, localFile(content), tls, c.put);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].kind, CRawCurlUploadProcess::Success) << r[0].errorText.toStdString();
        EXPECT_EQ(r[0].responseCode, c.code);
        EXPECT_TRUE(c.stored() == content);
    }
}

TEST_F(UploadProcess, FailuresAreClassifiedByKind)
{
    const QString file = localFile("{\"x\":1}");
    struct Case
    {
        const char* name;
        QString url;
        QString file;
        CRawCurlUploadProcess::ErrorType kind;
        long code;
    };
    const std::vector<Case> cases{
        {"HTTP 404", s_nginx->url(QStringLiteral("/missing/x.json")), file, CRawCurlUploadProcess::HttpResponse, 404},
        {"FTP 550", s_ftp->url(QStringLiteral("/readonly/x.json")), file, CRawCurlUploadProcess::FtpError, 550},
        // ftps insists on TLS: a server without it is refused before anything is sent.
        {"ftps without TLS at the server", s_ftp->url(QStringLiteral("/plain.json"), QStringLiteral("ftps")), file,
         CRawCurlUploadProcess::FtpError, 500},
        {"nobody listening", QStringLiteral("http://127.0.0.1:1/x.json"), file, CRawCurlUploadProcess::UnknownError, 0},
        {"no local file", s_nginx->url(QStringLiteral("/dav/y.json")), dir("local") + QStringLiteral("/absent.json"),
         CRawCurlUploadProcess::ProcessError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Result> r = upload(c.url, c.file, {}, true);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].status, 0);
        EXPECT_EQ(r[0].kind, c.kind) << r[0].errorText.toStdString();
        EXPECT_EQ(r[0].responseCode, c.code);
        if (c.kind != CRawCurlUploadProcess::HttpResponse) {
            EXPECT_FALSE(r[0].errorText.isEmpty());
        }
    }
}

TEST_F(UploadProcess, SecuredPutWithTheTokenKeyReachesTheClientCertificateSite)
{
    ASSERT_TRUE(s_token->ok());
    const QByteArray content = "{\"secured\":true}";
    UploadingTLSConfigurations tls;
    tls.secured = true;
    tls.engine = true;
    tls.certificate = s_pki->path(QStringLiteral("client.pem"));
    tls.privateKey = s_token->uri();
    tls.caPath = s_pki->path(QStringLiteral("ca.pem"));
    stationtest::LogCapture log;
    std::vector<Result> r = upload(s_nginx->tlsUrl(QStringLiteral("/dav/secured.json")), localFile(content), tls, true);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, CRawCurlUploadProcess::Success) << r[0].errorText.toStdString();
    EXPECT_EQ(s_nginx->stored(QStringLiteral("/dav/secured.json")), content);
    EXPECT_FALSE(log.dump().contains(QStringLiteral("pin-value")));

    // Without the client certificate the site refuses the request.
    UploadingTLSConfigurations anonymous;
    anonymous.caPath = tls.caPath;
    r = upload(s_nginx->tlsUrl(QStringLiteral("/dav/anonymous.json")), localFile(content), anonymous, true);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, CRawCurlUploadProcess::HttpResponse);
    EXPECT_EQ(r[0].responseCode, 400);
    EXPECT_TRUE(s_nginx->stored(QStringLiteral("/dav/anonymous.json")).isEmpty());
}

TEST_F(UploadProcess, UrlsAreLoggedWithoutTheirPassword)
{
    stationtest::LogCapture log;
    const std::vector<Result> r = upload(s_ftp->url(QStringLiteral("/logged.json")), localFile("{}"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, CRawCurlUploadProcess::Success);
    EXPECT_TRUE(log.contains(QStringLiteral("/logged.json")));
    EXPECT_FALSE(log.dump().contains(QString::fromLatin1(uploadtest::FtpServer::password()))) << log.dump().toStdString();
}

TEST_F(UploadProcess, OneAttemptAtATimeAndNoSignalAfterDeletion)
{
    QByteArray big(8 * 1024 * 1024, 'z');
    const QString file = localFile(big);
    auto process = std::make_unique<CRawCurlUploadProcess>(QUrl(s_nginx->url(QStringLiteral("/dav/big.json"))), file,
                                                           UploadingTLSConfigurations{}, true);
    int finished = 0;
    QObject::connect(process.get(), &CRawCurlUploadProcess::sigCurlRequestFinished, [&] { ++finished; });
    ASSERT_TRUE(process->StartUploading());
    EXPECT_FALSE(process->StartUploading());
    // Deleting a running upload aborts it and drops its result.
    process.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 0);
}

TEST(UploadProcessTypes, RegisteredUnderTheirFullNames)
{
    CRawCurlUploadProcess::RegisterMetatypes();
    EXPECT_NE(QMetaType::type("libCommon::CRawCurlUploadProcess::ProcessResult"), QMetaType::UnknownType);
    EXPECT_NE(QMetaType::type("libCommon::CRawCurlUploadProcess::ErrorType"), QMetaType::UnknownType);
}

} // namespace
