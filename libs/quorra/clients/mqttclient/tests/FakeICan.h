#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

// The co-processor daemon's iCAN object, as far as the set-up reads it.
class FakeICan : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "de.Velmora.RPMsg.iCan")
    Q_PROPERTY(QString propEepSysKoramIdentification READ identification)
public:
    QString identification() const
    {
        QMutexLocker lock(&mutex);
        return value;
    }
    void setIdentification(const QString& v)
    {
        QMutexLocker lock(&mutex);
        value = v;
    }

private:
    mutable QMutex mutex;
    QString value;
};
