// The connection-settings reader and the CSMS URL rules on arbitrary text: no crash, a record
// read survives its own writer unchanged, and a server URL keeps its host but never user information.

#include "types/ocpp/OcppConnectionDetails.h"

#include <QRegularExpression>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The authority of a URL text as the URL grammar finds it: after the scheme's "//", up to the
// path, query or fragment; nothing when the text has none.
std::optional<QString> authorityOf(const QString& url)
{
    static const QRegularExpression pattern(QStringLiteral("^(?:[A-Za-z][A-Za-z0-9+.-]*:)?//([^/?#]*)"));
    const QRegularExpressionMatch match = pattern.match(url);
    return match.hasMatch() ? std::optional<QString>(match.captured(1)) : std::nullopt;
}

// The host of an authority: after its user information, before its port.
QString hostOf(const QString& authority)
{
    const QString hostPort = authority.mid(authority.lastIndexOf(QLatin1Char('@')) + 1);
    if (hostPort.startsWith(QLatin1Char('[')))
        return hostPort.left(hostPort.indexOf(QLatin1Char(']')) + 1);
    return hostPort.left(hostPort.indexOf(QLatin1Char(':')));
}

// The URL without its charge point id, as the rules cut it.
QString withoutLastSegment(QString text)
{
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : text.left(slash);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    using ocpp::data::OcppConnectionDetails;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const OcppConnectionDetails record = OcppConnectionDetails::FromString(text);
    if (OcppConnectionDetails::FromString(record.ToString()) != record)
        std::abort();
    const OcppConnectionDetails fromUrl = OcppConnectionDetails::FromCsmsUrl(text, size % 2 == 0, record);
    // The server URL's authority keeps its host and loses its user information.
    const std::optional<QString> authority = authorityOf(fromUrl.ServerUrl);
    if (authority && authority->contains(QLatin1Char('@')))
        std::abort();
    const std::optional<QString> given = authorityOf(withoutLastSegment(text));
    if (given && !hostOf(*given).isEmpty() && (!authority || hostOf(*authority).isEmpty()))
        std::abort();
    (void)fromUrl.ToCsmsUrl();
    (void)fromUrl.SecurityProfile();
    return 0;
}
