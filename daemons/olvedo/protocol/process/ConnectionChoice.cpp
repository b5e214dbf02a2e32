/*
 * Picks the CSMS address and login from one of two sources. ChooseConnection tries the product's
 * defaults first and the received settings second. UrlFromSettings builds the address for the
 * second source only, so a default URL is used without the charge point id added.
 */
#include "process/ConnectionChoice.h"

#include "setup/CProductSetup.h"

namespace ocpp16 {

namespace {
// The only OCPP version this daemon speaks; settings for another are the other daemon's.
const QString kOcppVersion = QStringLiteral("1.6");
} // namespace

QUrl UrlFromSettings(const QString& serverUrl, const QString& cpId, int port)
{
    QString text = serverUrl;
    if (!text.endsWith(cpId))
        text += text.endsWith(QLatin1Char('/')) ? cpId : QLatin1Char('/') + cpId;
    QUrl url(text);
    if (url.port() == -1)
        url.setPort(port);
    return url;
}

ConnectionChoice ChooseConnection(const QList<int>& priority, const CProductSetup& setup, bool settingsReceived,
                                  const ocpp::data::OcppConnectionDetails& settings)
{
    ConnectionChoice choice;
    // When the first entry is 0 but the product's version differs, the received settings still get
    // their turn.
    if (!priority.isEmpty() && priority.first() == 0 && QString::fromStdString(setup.getOcppVersion()) == kOcppVersion) {
        choice.kind = ConnectionChoice::Defaults;
        choice.url = QUrl(QString::fromStdString(setup.getServerUrl()));
        if (choice.url.port() == -1)
            choice.url.setPort(setup.getPort());
        choice.user = QString::fromStdString(setup.getUsername());
        choice.password = QString::fromStdString(setup.getPassword());
    } else if (settingsReceived) {
        if (settings.OcppVersion != kOcppVersion) {
            // The address and login stay empty here, so a caller must look at the kind before
            // using them.
            choice.kind = ConnectionChoice::OtherVersion;
            return choice;
        }
        choice.kind = ConnectionChoice::Settings;
        choice.url = UrlFromSettings(settings.ServerUrl, settings.CpId, settings.port);
        choice.user = settings.Username;
        choice.password = settings.Password;
    }
    return choice;
}

} // namespace ocpp16
