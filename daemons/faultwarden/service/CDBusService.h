/*
 * Puts the trouble-code database on D-Bus as an adaptor: Qt takes the interface name and the XML
 * from the class info, dispatches incoming calls to the public slots and sends out the declared
 * signals. Data goes out as one JSON string per reply, so a new field in it needs no change of the
 * interface. The XML is written by hand; a changed slot or signal has to be changed there too, or
 * introspecting clients see the old signature.
 */
#pragma once
// "de.tolvik.Faultwarden" on the trouble-code database: every method calls the database slot
// of the same name, both signals are the database's, relayed unchanged.

#include <QDBusAbstractAdaptor>
#include <QString>

class CTroubleCodesDB;

class CDBusService : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.tolvik.Faultwarden")
    Q_CLASSINFO("D-Bus Introspection", ""
"  <interface name=\"de.tolvik.Faultwarden\">\n"
"    <signal name=\"SigUpdatedDTCs\">\n"
"      <arg direction=\"out\" type=\"s\" name=\"dtclist\"/>\n"
"      <arg direction=\"out\" type=\"b\" name=\"bDTCAdded\"/>\n"
"    </signal>\n"
"    <signal name=\"SigNewActiveDTC\">\n"
"      <arg direction=\"out\" type=\"i\" name=\"dtccode\"/>\n"
"    </signal>\n"
"    <method name=\"SetDTCActive\">\n"
"      <arg direction=\"in\" type=\"i\" name=\"codeNr\"/>\n"
"      <arg direction=\"in\" type=\"s\" name=\"privateFreezeFrameData\"/>\n"
"    </method>\n"
"    <method name=\"SetDTCPassive\">\n"
"      <arg direction=\"in\" type=\"i\" name=\"codeNr\"/>\n"
"    </method>\n"
"    <method name=\"SetPWRDTC\">\n"
"      <arg direction=\"in\" type=\"i\" name=\"codeNr\"/>\n"
"      <arg direction=\"in\" type=\"i\" name=\"state\"/>\n"
"      <arg direction=\"in\" type=\"s\" name=\"privateFreezeFrameData\"/>\n"
"    </method>\n"
"    <method name=\"PurgeDTCs\"/>\n"
"    <method name=\"PurgeDTCsFromPWR\"/>\n"
"    <method name=\"GetDTC\">\n"
"      <arg direction=\"in\" type=\"i\" name=\"codeNr\"/>\n"
"      <arg direction=\"out\" type=\"s\" name=\"resultJSON\"/>\n"
"    </method>\n"
"    <method name=\"GetDTCV2G\">\n"
"      <arg direction=\"in\" type=\"i\" name=\"codeNr\"/>\n"
"      <arg direction=\"out\" type=\"s\" name=\"resultJSON\"/>\n"
"    </method>\n"
"    <method name=\"GetDTCs\">\n"
"      <arg direction=\"out\" type=\"s\" name=\"resultJSON\"/>\n"
"    </method>\n"
"    <method name=\"GetDTCsV2G\">\n"
"      <arg direction=\"in\" type=\"b\" name=\"activeState\"/>\n"
"      <arg direction=\"out\" type=\"s\" name=\"resultJSON\"/>\n"
"    </method>\n"
"    <method name=\"GetConfig\">\n"
"      <arg direction=\"out\" type=\"s\" name=\"resultJSON\"/>\n"
"    </method>\n"
"  </interface>\n"
        "")
public:
    // The database becomes the QObject parent as well as the call target, so it must not be null:
    // the slots use it unchecked.
    explicit CDBusService(CTroubleCodesDB* database);

public Q_SLOTS:
    // Slots without a result still send an empty reply unless the caller asked for none, so a
    // caller can wait until the call was passed on.
    void SetDTCActive(int codeNr, const QString& privateFreezeFrameData);
    void SetDTCPassive(int codeNr);
    void SetPWRDTC(int codeNr, int state, const QString& privateFreezeFrameData);
    void PurgeDTCs();
    void PurgeDTCsFromPWR();
    QString GetDTC(int codeNr);
    QString GetDTCV2G(int codeNr);
    QString GetDTCs();
    QString GetDTCsV2G(bool activeState);
    QString GetConfig();

Q_SIGNALS:
    void SigUpdatedDTCs(const QString& dtclist, bool bDTCAdded);
    void SigNewActiveDTC(int dtccode);

private:
    CTroubleCodesDB* const m_database;
};
