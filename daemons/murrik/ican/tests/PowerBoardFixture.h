/*
 * Extends the Application fixture with a core state, a map-backed persistency client and a brand
 * directory, and feeds raw signal values into the application. Outputs split three ways: EventLog
 * keeps the application's own signals as text, requests() shows what went to the CAN side, and
 * takeM4() drains the messages to the co-processor. remake() replaces the application that the
 * base fixture built, so connections made by the base to that object are gone afterwards. Teardown
 * order matters, because the application keeps plain pointers to this fixture's members.
 */
#pragma once
// The application fed with power-board values as the CAN receiver hands them over; every
// signal it emits is recorded in order as "name(arg,arg)".

#include "AppFixture.h"

#include "core/ciM4State.h"

#include "clients/branding/cBranding.h"
#include "vaultclient/iVaultClient.h"

#include <QMetaMethod>
#include <QVariant>

// Stands in the global namespace because GoogleTest finds PrintTo by argument-dependent lookup,
// and QString lives there.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace icantest {

// Every signal of a source object, in emission order, with its arguments as text.
class EventLog : public QObject
{
public:
    explicit EventLog(QObject* source)
    {
        const QMetaObject* mo = source->metaObject();
        // Starting at methodOffset() leaves out inherited signals such as QObject::destroyed.
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
            const QMetaMethod m = mo->method(i);
            // Requests to the CAN side are kept apart (see requests()).
            if (m.methodType() != QMetaMethod::Signal || m.name() == "sigSendingToICAN")
                continue;
            // The class declares no slots, so it connects to method numbers just past QObject's
            // own. The number is the entry's future position in m_methods, hence the connect
            // before the push_back. The direct connection runs in the emitting thread, while the
            // argument pointers are still valid.
            QMetaObject::connect(source, i, this, QObject::staticMetaObject.methodCount() + int(m_methods.size()),
                                 Qt::DirectConnection);
            m_methods.push_back(m);
        }
    }

    int qt_metacall(QMetaObject::Call call, int id, void** a) override
    {
        // QObject takes off its own method count; what remains is the index into m_methods, or
        // negative if QObject handled the call itself.
        id = QObject::qt_metacall(call, id, a);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod || id >= int(m_methods.size()))
            return id;
        const QMetaMethod& m = m_methods[size_t(id)];
        QStringList args;
        // a[0] is the place for a return value, so argument j sits at a[j + 1].
        for (int j = 0; j < m.parameterCount(); ++j) {
            if (m.parameterTypes().at(j) == "ICAN_SIGNAME_TYP")
                args << QString::number(*static_cast<quint32*>(a[j + 1]));
            else
                args << QVariant(m.parameterType(j), a[j + 1]).toString();
        }
        QMutexLocker lock(&m_mutex);
        m_events << QString::fromLatin1(m.name()) + QLatin1Char('(') + args.join(QLatin1Char(',')) + QLatin1Char(')');
        return -1;
    }

    QStringList events() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    QStringList take()
    {
        QMutexLocker lock(&m_mutex);
        // Reading and emptying happen under one lock, so an event from another thread cannot get
        // lost in between.
        return std::exchange(m_events, {});
    }
    // Events whose name starts with the prefix.
    QStringList named(const QString& prefix) const
    {
        // The prefix is escaped, so "sigA(" can be given with its parenthesis to keep out a longer
        // name such as "sigAB(".
        return events().filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)));
    }

private:
    std::vector<QMetaMethod> m_methods;
    mutable QMutex m_mutex;
    QStringList m_events;
};

// The persistency client's interface over a plain map, for steps that only need its answers.
class MapVault : public PersClient::iVaultClient
{
public:
    bool connected = true;
    bool readFails = false;
    QMap<QString, int> values;
    // Texts with the survive flag they were stored with.
    QMap<QString, QPair<QString, PersClient::MetadataSurviveFlagType>> texts;
    int stores = 0;

    bool isConnected() const override { return connected; }
    bool read(const QString& key, QString& value, const QString& defaultValue) override
    {
        // A missing key returns false here and fills in the default, whereas the int form below
        // returns true for a missing key.
        value = readFails ? defaultValue : texts.value(key, {defaultValue, PersClient::SurviveFlagUnchanged}).first;
        return !readFails && texts.contains(key);
    }
    bool read(const QString&, QByteArray&, const QByteArray&) override { return false; }
    bool read(const QString& key, int& value, const int& defaultValue) override
    {
        value = values.value(key, defaultValue);
        return !readFails;
    }
    bool read(const QString&, uint&, const uint&) override { return false; }
    bool read(const QString&, qint64&, const qint64&) override { return false; }
    bool read(const QString&, quint64&, const quint64&) override { return false; }
    bool storeValue(const QString& key, const QString& value, bool update, bool commit,
                    PersClient::MetadataSurviveFlagType s) override
    {
        // A store without both flags is refused and not counted, so a caller that forgets one
        // shows up in the test.
        if (!update || !commit)
            return false;
        ++stores;
        texts[key] = {value, s};
        return true;
    }
    bool storeValue(const QString&, const QByteArray&, bool, bool, PersClient::MetadataSurviveFlagType) override
    {
        return false;
    }
    bool storeValue(const QString& key, int value, bool update, bool commit, PersClient::MetadataSurviveFlagType s) override
    {
        if (!update || !commit || s != PersClient::SurviveFlagUnchanged)
            return false;
        ++stores;
        values[key] = value;
        return true;
    }
    bool storeValue(const QString&, uint, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool storeValue(const QString&, qint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool storeValue(const QString&, quint64, bool, bool, PersClient::MetadataSurviveFlagType) override { return false; }
    bool deleteRecord(const QString&) override { return false; }
    bool factoryReset(bool) override { return false; }
    bool registerApp(const QString&) override { return true; }
};

class PowerBoard : public Application
{
protected:
    void SetUp() override
    {
        Application::SetUp();
        // The base has already built an application without core state and persistency; this one
        // takes its place and keeps the same EEPROM controller.
        remake();
    }

    void TearDown() override
    {
        // The application goes before the branding it points to. It also has to go here, because
        // this class's m4State and vault are destroyed before the base class's members.
        log.reset();
        Application::TearDown();
        branding.reset();
    }

    // The application again, now with the core state and persistency of this fixture.
    void remake()
    {
        log.reset();
        application.reset();
        application = std::make_unique<ciCanApplication>(&m4State, &vault, eeprom.get());
        application->setTimings(fast());
        QObject::connect(application.get(), &ciCanApplication::sigSendingToICAN,
                         [this](ICAN_SIGNAME_TYP s, quint64 v, bool r) { can.push_back({quint32(s), v, r}); });
        QObject::connect(application.get(), &ciCanApplication::sendM4Message, [this](CTTYMessage m) { sent.append(m); });
        // Attached after construction, so signals emitted by the constructor are not in the log,
        // while those caused by useBrand() are.
        log = std::make_unique<EventLog>(application.get());
        useBrand(false);
    }

    // A brand directory whose feature list has Default_GM_State_Off on or off.
    void useBrand(bool gmOff)
    {
        const QString dir = station::qpath(QStringLiteral("/media/persistence/config/branding"));
        QDir().mkpath(dir);
        QFile list(dir + QStringLiteral("/featurelist.json"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        list.write(QByteArray("[{\"feature\":\"Default_GM_State_Off\",\"enabled\":") + (gmOff ? "true" : "false")
                   + "}]");
        // Closing flushes the text to disk before cBranding is created.
        list.close();
        branding = std::make_unique<cBranding>();
        application->setBranding(branding.get());
    }

    // The raw value of a signal as the receiver hands it over.
    void receive(quint32 signal, quint32 raw)
    {
        QByteArray bytes = uintToLe4(raw);
        application->onReceivediCanMessage(ICAN_SIGNAME_TYP(signal), bytes);
    }

    // The requests to the CAN side as "signal=value".
    QStringList requests() const
    {
        QStringList out;
        for (const Sent& s : can)
            out << QStringLiteral("%1=%2").arg(s.signal).arg(s.value);
        return out;
    }

    // The messages to the co-processor as "type@destination payload-hex", then starts afresh.
    QStringList takeM4()
    {
        QStringList out;
        // The exchange empties the list, so the next call shows new messages only. A type 21
        // message to destination 1 with bytes 2F 00 reads "21@1 2f00".
        for (const CTTYMessage& m : std::exchange(sent, {}))
            out << QStringLiteral("%1@%2 %3").arg(m.msgType).arg(m.destination).arg(QString::fromLatin1(m.payload.toHex()));
        return out;
    }

    ciM4State m4State;
    MapVault vault;
    std::unique_ptr<cBranding> branding;
    std::unique_ptr<EventLog> log;
};

} // namespace icantest
