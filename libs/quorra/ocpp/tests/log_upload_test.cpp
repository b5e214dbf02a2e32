// Where a log file goes: a directory location gets the file's name, any other location is the
// file's own; an escaped letter of the location stays the one letter it names.

#include "ocpp/LogUpload.h"

#include <gtest/gtest.h>

namespace {

struct Target
{
    const char* location;
    const char* expected;
};

TEST(LogUpload, ADirectoryGetsTheFileNameAndItsEscapesAreKeptOnce)
{
    const QString name = QStringLiteral("security_log_00112233445566778899aabbccddeeff.json");
    const Target cases[] = {
        {"https://csms.example/logs/", "https://csms.example/logs/security_log_00112233445566778899aabbccddeeff.json"},
        {"https://csms.example/logs", "https://csms.example/logs"},
        {"https://csms.example/upload.php?id=4", "https://csms.example/upload.php?id=4"},
        {"ftp://user:secret@127.0.0.1:2121/in/",
         "ftp://user:secret@127.0.0.1:2121/in/security_log_00112233445566778899aabbccddeeff.json"},
        {"https://csms.example/station%20logs/",
         "https://csms.example/station%20logs/security_log_00112233445566778899aabbccddeeff.json"},
        {"https://csms.example/a%2Fb/", "https://csms.example/a%2Fb/security_log_00112233445566778899aabbccddeeff.json"},
    };
    for (const Target& c : cases) {
        const QUrl target = logupload::UploadTarget(QUrl(QLatin1String(c.location)), name);
        EXPECT_EQ(target.toString(QUrl::FullyEncoded).toStdString(), c.expected) << c.location;
    }
}

} // namespace
