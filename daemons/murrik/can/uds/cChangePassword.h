#pragma once
// Checks a new password of a system account against the station's rule and sets or verifies
// it through the platform's password script. Results are UDS negative response codes:
// 0 success, 0x10 not correct, 0x11 script missing, 0x13 refused or failed. The password
// never reaches a log line.

#include <QByteArray>
#include <QObject>
#include <QString>

class QProcess;

class cChangePassword : public QObject
{
    Q_OBJECT
public:
    static constexpr int kWaitMs = 30000;

    cChangePassword(const QString& user, const QByteArray& password, quint16 length, int waitMs = kWaitMs);

    // 0 when the password follows the rule, else 0x13.
    static quint8 checkPasswordPolicy(const QByteArray& password);
    quint8 checkPasswordPolicy() const { return checkPasswordPolicy(m_password); }
    quint8 checkPasswordLength() const;
    quint8 setSystemPassword();
    quint8 checkSystemPassword();
    // The web account's script; the check variant judges by the exit code only.
    quint8 setWebPassword();
    quint8 checkWebPassword();

    // The bytes up to the first NUL byte, as text.
    static QString passwordText(const QByteArray& password);

private:
    static bool scriptAvailable(const QString& path);
    void prepare(QProcess& process, const QString& path, bool check) const;
    quint8 runToExit(const QString& path, bool check);

    QString m_user;
    QByteArray m_password;
    quint16 m_length;
    int m_waitMs;
};
