#pragma once
// Which CSMS the daemon connects to: the product's default settings when the first network
// priority entry is 0 and the product speaks exactly OCPP 1.6, else the system controller's
// settings when they came and are for OCPP 1.6, else none yet.

#include "types/ocpp/OcppConnectionDetails.h"

#include <QList>
#include <QString>
#include <QUrl>

class CProductSetup;

namespace ocpp16 {

struct ConnectionChoice
{
    enum Kind { None, Defaults, Settings, OtherVersion };
    Kind kind = None;
    QUrl url;
    QString user;
    QString password;
};

ConnectionChoice ChooseConnection(const QList<int>& priority, const CProductSetup& setup, bool settingsReceived,
                                  const ocpp::data::OcppConnectionDetails& settings);

// The system controller's URL: the charge point id appended unless the server URL already ends
// with it (an empty id changes nothing), the settings' port when the URL has none.
QUrl UrlFromSettings(const QString& serverUrl, const QString& cpId, int port);

} // namespace ocpp16
