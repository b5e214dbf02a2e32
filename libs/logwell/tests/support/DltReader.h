#pragma once

#include <QProcess>
#include <QStringList>

namespace logwelltest {

// dlt-receive attached to a test's dlt-daemon; collects the ASCII lines it prints, e.g.
// "... ECU1 TAPP MAIN log warn V 1 [fn: hello world]".
class DltReader
{
public:
    explicit DltReader(int port);
    ~DltReader();
    DltReader(const DltReader&) = delete;
    DltReader& operator=(const DltReader&) = delete;

    // Starts dlt-receive and waits until the daemon has taken the connection.
    bool start(int timeoutMs = 30000);
    // Waits for a line that ends with the text; lines seen before `from` are ignored.
    bool waitForLine(const QString& ending, int timeoutMs = 5000, int from = 0);
    int indexOf(const QString& ending, int from = 0) const;
    int count(const QString& ending) const;
    int lineCount() const { return m_lines.size(); }
    const QStringList& lines() const { return m_lines; }
    // Takes in what dlt-receive printed so far (the waits do this themselves).
    void readLines();

private:

    int m_port;
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

} // namespace logwelltest
