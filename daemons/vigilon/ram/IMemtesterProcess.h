#pragma once
// The memory tester as the RAM check drives it.

#include <QObject>
#include <QProcess>

class IMemtesterProcess : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool startMemtester(int priority, uint sizeKiB, uint iterations) = 0;
    virtual bool hasErrorOutput() = 0;
    virtual QString errorOutput() = 0;

Q_SIGNALS:
    void error(QProcess::ProcessError error);
    void finished(int exitCode, QProcess::ExitStatus exitStatus);

public Q_SLOTS:
    virtual void kill() = 0;
};
