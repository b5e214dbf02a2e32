#pragma once
// One peer process of the transport tests (npm peers under node, or python3); its stdout is
// read line by line while Qt events keep running.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace sendaltest {

QString sourceDir();
// A bare name is one of libs/sendal/tests/peers; a path is taken from the source root.
QString scriptPath(const QString& script);

class Peer
{
public:
    ~Peer();
    // A script (see scriptPath) under node, with platform/npm's modules.
    bool startNode(const QString& script, const QStringList& arguments);
    bool startPython(const QString& script, const QStringList& arguments);

    // The next line that starts with the prefix (earlier other lines are skipped); a test
    // failure and an empty text when none comes in time.
    QString waitForLine(const QString& prefix, int timeoutMs = 10000);
    // Every line read so far that starts with the prefix, without waiting.
    QStringList linesStartingWith(const QString& prefix);
    unsigned short port();
    // One line to the peer's standard input.
    void write(const QByteArray& line) { m_process.write(line + '\n'); }

private:
    bool start(const QString& program, const QStringList& arguments);
    void readLines();

    QProcess m_process;
    QStringList m_lines;
    int m_consumed = 0;
};

} // namespace sendaltest
