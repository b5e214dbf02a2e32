// The libcurl upload job against nginx and pyftpdlib on loopback, run in the test's thread.

#include "CertificateFixture.h"

#include "logs/CCurlUploadJob.h"

#include "stationtest/Process.h"

using namespace olvtest;

namespace {

struct Outcome
{
    QString file;
    QString error;
    int status = 0;
    bool success = false;
};

class CurlUploadJob : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        s_dir = new QString(station::qpath(QStringLiteral("/run/curljob")));
        s_nginx = new uploadtest::Nginx(*s_dir + "/nginx");
        s_ftp = new uploadtest::FtpServer(*s_dir + "/ftp");
    }
    static void TearDownTestSuite()
    {
        delete s_ftp;
        delete s_nginx;
        delete s_dir;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_nginx->ok()) << s_nginx->log().toStdString();
        ASSERT_TRUE(s_ftp->ok());
    }
    static QString localFile(const QByteArray& content)
    {
        static int n = 0;
        const QString path = *s_dir + QStringLiteral("/local/upload%1.json").arg(++n);
        writeFile(path, content);
        return path;
    }
    // Runs the job to its end here; the job and its local file are gone afterwards.
    static Outcome upload(const QString& url, const QString& file,
                          CCurlUploadJob::Options options = CCurlUploadJob::Ocpp16Options(),
                          CCurlUploadJob::CancelPredicate cancel = {}, bool put = false, QByteArray* body = nullptr)
    {
        Outcome outcome;
        CCurlUploadJob job(QUrl(url), std::move(cancel), utils::CTLSConfigurationData(), file, options);
        job.setAutoDelete(false);
        QObject::connect(&job, &CCurlUploadJob::sigCurlRequestFinishedWithError, [&](QString name, QString error) {
            outcome.file = name;
            outcome.error = error;
        });
        QObject::connect(&job, &CCurlUploadJob::sigCurlRequestFinishedWithSuccess, [&](QString name, int status) {
            outcome.file = name;
            outcome.status = status;
            outcome.success = true;
        });
        QString error;
        if (put && !job.initRequest(false, true, true, &error))
            outcome.error = error;
        else
            job.run();
        if (body)
            job.readResponseData(*body);
        return outcome;
    }

    static QString* s_dir;
    static uploadtest::Nginx* s_nginx;
    static uploadtest::FtpServer* s_ftp;
};

QString* CurlUploadJob::s_dir = nullptr;
uploadtest::Nginx* CurlUploadJob::s_nginx = nullptr;
uploadtest::FtpServer* CurlUploadJob::s_ftp = nullptr;

TEST_F(CurlUploadJob, UploadsArriveByteExact)
{
    const QByteArray content("{\"log\":[1,2,3]}\n\x00\xff", 19);
    const int postsBefore = s_nginx->posted().size();

    const QString posted = localFile(content);
    stationtest::LogCapture log;
    Outcome r = upload(s_nginx->url("/post/raw"), posted);
    EXPECT_TRUE(log.lines(QtInfoMsg).contains(QStringLiteral("[Curl] Uploading file size 19"))) << log.dump().toStdString();
    EXPECT_TRUE(log.lines(QtInfoMsg).contains(QStringLiteral("[CCurlUploadJob] Uploading file of size 19")));
    EXPECT_TRUE(r.success) << r.error.toStdString();
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.file, QFileInfo(posted).fileName());
    ASSERT_EQ(s_nginx->posted().size(), postsBefore + 1);
    EXPECT_EQ(s_nginx->posted().last(), content) << "the raw body of the POST";
    EXPECT_FALSE(QFileInfo::exists(posted)) << "the job deletes its local file";

    r = upload(s_nginx->url("/post/form"), localFile(content), CCurlUploadJob::Ocpp201Options());
    EXPECT_TRUE(r.success) << r.error.toStdString();
    const QByteArray form = s_nginx->posted().last();
    EXPECT_TRUE(form.contains("name=\"sendfile\"")) << form.constData();
    EXPECT_TRUE(form.contains(content));
    EXPECT_TRUE(form.contains("name=\"submit\"\r\n\r\nsend"));

    r = upload(s_nginx->url("/dav/put.json"), localFile(content), {}, {}, true);
    EXPECT_TRUE(r.success) << r.error.toStdString();
    EXPECT_EQ(s_nginx->stored("/dav/put.json"), content);

    r = upload(s_ftp->url("/job.json"), localFile(content));
    EXPECT_TRUE(r.success) << r.error.toStdString();
    EXPECT_EQ(s_ftp->stored("/job.json"), content);
}

TEST_F(CurlUploadJob, RefusalsAndBadTargetsSayWhat)
{
    const QString port = QString::number(stationtest::freePort());
    const struct
    {
        const char* name;
        QString url;
        QString error;
    } cases[] = {
        {"404", s_nginx->url("/missing/x"), "HTTP Request failed. Server responded with HTTP status 404"},
        {"550", s_ftp->url("/readonly/x.json"), "FTP Request failed. Server responded with FTP status 550"},
        {"file", "file:///tmp/x", "Invalid URL file:///tmp/x"},
        {"scp", "scp://127.0.0.1/x", "Unsupported Upload Method"},
        {"nobody listens", "http://127.0.0.1:" + port + "/x", "Server request failed: Couldn't connect to server"},
    };
    for (const auto& c : cases) {
        stationtest::LogCapture log;
        const Outcome r = upload(c.url, localFile("payload"));
        EXPECT_FALSE(r.success) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_FALSE(log.contains(QString::fromLatin1(uploadtest::FtpServer::password()))) << c.name;
    }

    // A local file that cannot be opened is refused, not sent as an empty body.
    const QString missing = *s_dir + QStringLiteral("/local/none.json");
    const Outcome r = upload(s_nginx->url("/post/raw"), missing);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "Cannot open file " + missing);
}

TEST_F(CurlUploadJob, OnlyAPredicateCancels)
{
    const QString url = s_nginx->url("/post/cancel");
    Outcome r = upload(url, localFile("cancel me"), {}, [] { return true; });
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.error, "Aborted request to " + url);

    int asked = 0;
    r = upload(url, localFile("keep going"), {}, [&] {
        ++asked;
        return false;
    });
    EXPECT_TRUE(r.success) << r.error.toStdString();
    EXPECT_GT(asked, 0);
}

TEST_F(CurlUploadJob, TheAnswerIsKeptForItsReader)
{
    CCurlUploadJob job(QUrl(s_nginx->url("/missing/answer")), {}, utils::CTLSConfigurationData(), localFile("q"),
                       CCurlUploadJob::Ocpp16Options());
    job.setAutoDelete(false);
    job.run();
    EXPECT_EQ(job.responseCode(), 404);
    EXPECT_EQ(job.contentType(), "text/html");
    EXPECT_TRUE(job.responseHeaders().contains("HTTP/1.1 404 Not Found"));
    ASSERT_TRUE(job.hasResponseData());
    QByteArray body;
    EXPECT_GT(job.readResponseData(body), 0);
    EXPECT_TRUE(body.contains("404 Not Found"));
    EXPECT_FALSE(job.hasResponseData());

    // Unread chunks hold the buffer's three places; a read frees exactly those.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < CCurlUploadJob::kBufferedChunks; ++i)
            EXPECT_EQ(job.write("chunk", 1, 5), 5u) << round << " " << i;
        QByteArray chunks;
        EXPECT_EQ(job.readResponseData(chunks), 15) << round;
    }
}

TEST_F(CurlUploadJob, TheAnswerLineCountsTheBodyInBytes)
{
    stationtest::LogCapture log;
    const Outcome r = upload(s_nginx->url("/greeting"), localFile("q"));
    EXPECT_TRUE(r.success) << r.error.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("[Curl] RESPONSE 200 url ") + s_nginx->url("/greeting")
                        + QStringLiteral(", body length 7 bytes")),
              1)
        << log.dump().toStdString();
}

TEST_F(CurlUploadJob, ProgressStopsASilentServerAndAMissingJob)
{
    EXPECT_EQ(UploadProgressCallback(nullptr, 0, 0, 10, 10), -1);
    CCurlUploadJob job(QUrl(s_nginx->url("/dav/p")), {}, utils::CTLSConfigurationData(), localFile("p"));
    job.setAutoDelete(false);
    EXPECT_EQ(UploadProgressCallback(&job, 0, 0, 0, 0), 0) << "no predicate: go on";
    job.setResponseTimeout(100);
    EXPECT_EQ(job.progress(10, 0), 0);
    EXPECT_TRUE(waitFor([&] { return job.progress(10, 0) == -3; }, 3000)) << "no answer after the upload";
    EXPECT_EQ(job.progress(10, 5), 0) << "an answer arrives";
    job.setResponseTimeout(0);
    EXPECT_EQ(job.progress(20, 5), 0);
}

} // namespace
