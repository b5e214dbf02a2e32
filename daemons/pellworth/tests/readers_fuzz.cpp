// libFuzzer entry: any bytes as the OCPP connection settings the configuration controller
// sends. Nothing may crash; the result is always the nine-key record with an empty password,
// and no user information stays in the authority of its server URL.
// The same bytes also build a server URL with user information in every form a URL text takes
// (with and without scheme, none, one, two or three slashes): its password never comes out.
#include "readers/cConfigControllerReader.h"

#include "stationtest/UrlAuthority.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

const char* const kLeads[] = {"", "/", "//", "///", "wss:", "wss:/", "wss://", "wss:///", "ws+a.b-c:/", "http://"};

QString without(QString text, const QString& characters)
{
    for (const QChar c : characters)
        text.remove(c);
    return text;
}

// "PW" and letters from G on: nothing outside the user information yields them, as neither
// the rest of the URL (no capitals, no "%") nor QUrl's output (hex digits A-F, lowercase hosts)
// holds a capital past F.
QString passwordOf(const QString& tail)
{
    QString password = QStringLiteral("PW");
    for (const QChar c : tail)
        password += QChar('G' + c.unicode() % 20);
    return password;
}

void checkBuiltUrl(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    const QString lead = QString::fromLatin1(kLeads[data[0] % (sizeof(kLeads) / sizeof(kLeads[0]))]);
    // User, password tail and the rest of the URL, one per line.
    const QStringList parts = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1)).split('\n');
    const QString user = without(parts.value(0), QStringLiteral("/?#@"));
    const QString password = passwordOf(parts.value(1).left(16));
    const QString rest = without(parts.mid(2).join('\n'), QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ%"));
    const QString serverUrl = lead + user + QLatin1Char(':') + password + QLatin1Char('@') + rest;

    const QString settings = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("ServerUrl"), serverUrl}, {QStringLiteral("Password"), password}})
            .toJson(QJsonDocument::Compact));
    const QString result = cConfigControllerReader::removeOcppCredentials(settings);
    const QString stored = QJsonDocument::fromJson(result.toUtf8()).object().value(QLatin1String("ServerUrl")).toString();
    if (result.contains(password) || stored.contains(password))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QJsonObject stored =
        QJsonDocument::fromJson(cConfigControllerReader::removeOcppCredentials(text).toUtf8()).object();
    if (stored.size() != 9 || !stored.value(QLatin1String("Password")).toString().isEmpty())
        std::abort();
    // Only the bare "@" of a removed password may stay, at the authority's start.
    if (const auto authority = stationtest::urlAuthority(stored.value(QLatin1String("ServerUrl")).toString()))
        if (authority->indexOf(QLatin1Char('@'), 1) >= 0)
            std::abort();
    checkBuiltUrl(data, size);
    return 0;
}
