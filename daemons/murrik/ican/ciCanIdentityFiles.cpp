// The station's network identity (host name, SSID and pass phrase of its own access point)
// kept in files in two copies, brought in line with the co-processor's EEPROM each time the
// host-name item is reported.

#include "ican/ciCanApplication.h"

#include "logwell/DLT_Logs.h"
#include "station/runtime.h"

#include <QDebug>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct IdentityFiles
{
    const char* factory;
    const char* config;
    const char* openFailure;
    const char* cannotChange;
    const char* changed;
    // The configuration file in use is rewritten, or deleted for another part of the system
    // to create again from the factory copy.
    bool rewriteConfig;
    // The pass phrase: neither value in a log line, the open failure in the service log.
    bool secret;
};

const IdentityFiles kHostName = {"/media/persistence/factoryconfig/etc/hostname",
                                 "/media/persistence/config/etc/hostname",
                                 "updateHostName(): Could not open hostname file",
                                 "- cannot change hostname",
                                 "updateHostName(): Updating hostname from ",
                                 true,
                                 false};
const IdentityFiles kSsid = {"/media/persistence/factoryconfig/etc/hostapd/ssid",
                             "/media/persistence/config/etc/hostapd/ssid",
                             "updateSSID(): Could not open SSID file",
                             "- cannot change SSID",
                             "updateSSID(): Updating SSID from ",
                             false,
                             false};
const IdentityFiles kPassPhrase = {"/media/persistence/factoryconfig/etc/hostapd/wpa_passphrase",
                                   "/media/persistence/config/etc/hostapd/wpa_passphrase",
                                   "updatePassPhrase(): Could not open PassPhrase file",
                                   "- cannot change PassPhrase",
                                   "updatePassPhrase(): Updating PassPhrase",
                                   false,
                                   true};

void bringInLine(const IdentityFiles& files, const QString& value)
{
    const QString factoryPath = station::qpath(QLatin1String(files.factory));
    // An item not read yet, or one that reads empty for its characters, would wipe the only
    // copies of the value.
    if (value.isEmpty()) {
        qWarning().noquote() << "[ciCanApplication] Empty EEPROM value, identity files kept:" << factoryPath;
        return;
    }
    QFile factory(factoryPath);
    // The pass phrase is a credential: its file is the owner's only.
    const int privateFd = files.secret ? station::openPrivateFile(QFile::encodeName(factoryPath).toStdString(), O_RDWR)
                                       : -1;
    const bool opened = files.secret
        ? privateFd >= 0 && factory.open(privateFd, QIODevice::ReadWrite | QIODevice::Text, QFileDevice::AutoCloseHandle)
        : factory.open(QIODevice::ReadWrite | QIODevice::Text);
    if (!opened) {
        if (privateFd >= 0 && !factory.isOpen())
            ::close(privateFd);
        if (files.secret)
            qCCritical(svc).noquote() << files.openFailure << factoryPath << files.cannotChange;
        else
            qCritical().noquote() << files.openFailure << factoryPath << files.cannotChange;
        return;
    }
    const QByteArray wanted = value.toUtf8() + '\n';
    const QByteArray content = factory.readAll();
    if (content == wanted)
        return;
    if (files.secret)
        qWarning().noquote() << files.changed;
    else
        qWarning().noquote().nospace() << files.changed << QString::fromUtf8(content) << " to " << value;
    factory.resize(0);
    factory.seek(0);
    factory.write(wanted);
    factory.close();
    const QString configPath = station::qpath(QLatin1String(files.config));
    if (files.rewriteConfig) {
        QFile config(configPath);
        if (config.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            config.write(wanted);
    } else {
        QFile::remove(configPath);
    }
    ::sync();
}

} // namespace

void ciCanApplication::updateHostName()
{
    bringInLine(kHostName, propEepSysHostName());
}

void ciCanApplication::updateSSID()
{
    bringInLine(kSsid, propEepSystemDefaultSSID());
}

void ciCanApplication::updatePassPhrase()
{
    bringInLine(kPassPhrase, propEepSystemDefaultWPAKEY());
}
