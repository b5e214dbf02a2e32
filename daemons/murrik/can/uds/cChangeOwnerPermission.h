#pragma once
// Sets owner and mode of one file under the secrets directory. Results are UDS negative
// response codes: 0 done, 0x11 program missing, 0x13 command failed.

#include <QObject>
#include <QString>

class cChangeOwnerPermission : public QObject
{
    Q_OBJECT
public:
    static constexpr int kWaitMs = 30000;

    explicit cChangeOwnerPermission(const QString& fileName, int waitMs = kWaitMs);

    quint8 changeOwner();
    quint8 changeMode();

private:
    quint8 run(const QString& program, const QString& argument);

    QString m_fileName;
    int m_waitMs;
};
