/*
 * Keeps a charging-session history as a semicolon-separated text file. Construction settles the
 * files first: a bad last row of the old history is dropped, the old history is converted into the
 * current file, and the current file is created or trimmed to whole lines. After that, addLine
 * appends through the file object while readLastLines reads the same path through shell tools, so
 * the file stays closed between calls. The shell commands go through run(), which blocks the
 * calling thread until the command ends or times out.
 */
#include "DataCollector.h"

#include "libCommon/CForkedProcess.h"

#include <QDebug>
#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kOldName = QStringLiteral("history.csv");
const QString kCurrentName = QStringLiteral("history_v2.csv");

// The subject of each command's three messages.
const char* subject(int command)
{
    // The order follows DataCollector::Command, since run() passes the enum's value as the index:
    // a command added there needs its text at the same place here. Convert and NewestLines share
    // one text, so the log alone does not tell them apart.
    static const char* const subjects[] = {
        "process to get last charging session from log file",
        "process to remove invalid charging session from log file",
        "process to read charging sessions from log file",
        "process to get the line count of charging sessions file",
        "process to read charging sessions from log file",
    };
    return subjects[command];
}

// A file that is not open has nothing to flush and counts as flushed.
bool flushed(QFile& file)
{
    if (file.isOpen() && !file.flush()) {
        qWarning().noquote() << "Failed to flush file";
        return false;
    }
    return true;
}

} // namespace

// The order matters. The bad last row must go before the conversion, which reverses the rows and
// would carry it to the top of the converted ones. The conversion comes before createSinkFile,
// which points m_file at the current file. A false result there usually means the file was already
// present, and only then can it hold a torn line.
DataCollector::DataCollector(const QString& directory, const QString& fileName, QObject* parent)
    : QObject(parent)
    , m_dir(directory)
    , m_file(fileName)
{
    removeInvalidLastSession();
    migrateHistoryFile();
    createSinkPath(m_dir.absolutePath());
    if (!createSinkFile(kCurrentName))
        dropTornLastLine();
}

DataCollector::~DataCollector()
{
    flushed(m_file);
    m_file.close();
}

QString DataCollector::oldPath() const { return m_dir.path() + QStringLiteral("/") + kOldName; }

QString DataCollector::currentPath() const { return m_dir.path() + QStringLiteral("/") + kCurrentName; }

// A single quote cannot stand inside a single-quoted shell word, so each one closes the word, adds
// an escaped quote and opens it again: it's becomes 'it'\''s'. An empty path becomes '' and still
// counts as one word.
QString DataCollector::shellWord(const QString& path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Only a normal exit with code 0 sets succeeded. The output is filled in on a failure or timeout
// too, so callers that need the whole result must check the flag.
DataCollector::Outcome DataCollector::run(Command command, const QString& text)
{
    Outcome outcome;
    libCommon::CForkedProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), text}, QIODevice::ReadWrite);
    process.closeWriteChannel();
    const char* what = subject(int(command));
    if (!process.waitForStarted(kCommandMs)) {
        // No shell, or the directory is gone: a failure all the same.
        qWarning().noquote() << what + QStringLiteral(" failed") << process.errorString();
        return outcome;
    }
    // On a timeout the output so far is returned, errors stays empty and nothing is logged. The
    // short second wait lets the killed shell be collected before the process object goes.
    if (!process.waitForFinished(kCommandMs)) {
        outcome.output = process.readAllStandardOutput();
        process.kill();
        process.waitForFinished(1000);
        return outcome;
    }
    outcome.output = process.readAllStandardOutput();
    outcome.errors = process.readAllStandardError();
    if (process.exitStatus() == QProcess::CrashExit) {
        qCritical().noquote() << what + QStringLiteral(" crashed") << process.exitStatus();
    } else if (process.exitCode() != 0) {
        qWarning().noquote() << what + QStringLiteral(" failed") << process.exitCode();
    } else {
        qInfo().noquote() << what + QStringLiteral(" succeed");
        outcome.succeeded = true;
    }
    return outcome;
}

void DataCollector::removeInvalidLastSession()
{
    const QString old = oldPath();
    if (!QFile::exists(old))
        return;
    const Outcome last = run(Command::LastLine, QStringLiteral("tail -n 1  ") + shellWord(old));
    // A first field of -1 marks the invalid session. Empty output converts to 0, so a failed tail
    // leaves the file alone.
    if (QString::fromUtf8(last.output).split(QLatin1Char(';')).first().toInt() != -1)
        return;
    const QString temp = old + QStringLiteral(".temp");
    // The shortened copy goes to a second file because the shell truncates a redirect's target
    // before head could read it.
    if (run(Command::DropLastLine, QStringLiteral("head -n -1 ") + shellWord(old) + QStringLiteral(" > ") + shellWord(temp))
            .succeeded) {
        // QFile::rename does not replace an existing file, so the old one has to go first.
        QFile::remove(old);
        QFile::rename(temp, old);
    } else {
        // The old file stays as it was.
        QFile::remove(temp);
    }
}

// The old file's existence is the only trigger, so removing it at the end is what keeps the
// conversion from running again at the next start.
void DataCollector::migrateHistoryFile()
{
    const QString old = oldPath();
    if (!QFile::exists(old))
        return;
    const QString current = currentPath();
    // The conversion starts the current file anew: its sessions are kept and follow the
    // converted ones, and a failed conversion gets the file back as it was. The header is
    // written before the lines are appended: in one pipeline with them, its truncation could
    // come after them and wipe them out.
    QByteArray kept;
    QFile currentFile(current);
    const bool hadCurrent = currentFile.exists();
    if (hadCurrent && currentFile.open(QIODevice::ReadOnly)) {
        kept = currentFile.readAll();
        currentFile.close();
    }
    // Skips the old header, reverses the rows and widens each one. Awk does not split the row
    // again after the first assignment, so $5 is still the old fifth field: 7;T;500;60;App;B
    // becomes 7;T;0;0;500;60;App; ;B, with zero meter readings and a blank token. registerUnitOf
    // reports such zero readings as Unknown.
    const QString command = QStringLiteral("echo ") + QStringLiteral("\"%1\"").arg(QStringLiteral(
                                "SessionID;StartDateTime;MeterStart(kWh);MeterEnd(kWh);EnergyConsumption(Wh);Duration(s);"
                                "AuthorizationCause;AuthorizationToken;VehicleBrand;VehicleModel;VehicleName;ChargingCost")) +
                            QStringLiteral(" > ") + shellWord(current) + QStringLiteral(" && tail -n+2  ") + shellWord(old) +
                            QStringLiteral(" |tac|awk -F';' -v OFS=';'  ") + QStringLiteral(" '{") +
                            QStringLiteral(" $2=$2 OFS \"0;0\" ") + QStringLiteral(";") +
                            QStringLiteral(" $5=$5 OFS \" \" ") + QStringLiteral("}1' ") + QStringLiteral(" >> ") +
                            shellWord(current);
    const bool converted = run(Command::Convert, command).succeeded;
    if (!converted) {
        if (hadCurrent && currentFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            currentFile.write(kept);
            currentFile.close();
        } else if (!hadCurrent) {
            QFile::remove(current);
        }
        return;
    }
    // The new file already has its header, so the kept one is cut off. Kept content without any
    // line feed holds no session.
    const int headerEnd = kept.indexOf('\n');
    const QByteArray sessions = headerEnd < 0 ? QByteArray() : kept.mid(headerEnd + 1);
    if (!sessions.isEmpty() && currentFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
        currentFile.write(sessions);
        currentFile.close();
    }
    QFile oldFile(old);
    if (oldFile.remove())
        qInfo().noquote() << "[DataCollector] charge sessions history log file is updated with new parameters";
}

// A line cut off by a kill or a power loss would have the next session glued onto it: the
// file keeps only whole lines.
void DataCollector::dropTornLastLine()
{
    if (!m_file.open(QIODevice::ReadWrite))
        return;
    // Walks back to the last line feed: a 4-byte file of a, line feed, b, c is cut to 2 bytes. A
    // file without any line feed is emptied, and the next addLine then writes the header again.
    const qint64 size = m_file.size();
    qint64 end = size;
    while (end > 0) {
        char last = 0;
        if (!m_file.seek(end - 1) || !m_file.getChar(&last) || last == '\n')
            break;
        --end;
    }
    if (end < size) {
        qWarning().noquote() << "[DataCollector] dropped an incomplete last line of" << m_file.fileName();
        if (!m_file.resize(end) || ::fsync(m_file.handle()) != 0)
            qWarning().noquote() << "[DataCollector] could not drop the incomplete last line" << m_file.errorString();
    }
    m_file.close();
}

bool DataCollector::createSinkPath(const QString& path)
{
    if (QDir(path).exists())
        return true;
    if (!QDir().mkpath(path)) {
        qWarning().noquote() << "could not create data sink path";
        return false;
    }
    return true;
}

// True only when the file was newly created; an existing file and a failed creation both give
// false.
bool DataCollector::createSinkFile(const QString& name)
{
    if (m_file.isOpen())
        m_file.close();
    m_file.setFileName(m_dir.path() + QStringLiteral("/") + name);
    if (m_file.exists()) {
        qInfo().noquote() << "File already existing!" << m_file.fileName();
        return false;
    }
    if (!m_file.open(QIODevice::ReadWrite)) {
        qCritical().noquote() << "Failed to create file sink" << m_file.fileName();
        return false;
    }
    m_file.close();
    // The new name itself must survive a power loss, or the first lines go with it.
    const int directory = ::open(QFile::encodeName(m_dir.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

bool DataCollector::addLine(const QString& header, const QString& line)
{
    // Taken before the open, which itself creates a missing file.
    const bool empty = !m_file.exists() || m_file.size() == 0;
    // Unbuffered: the whole line goes in one write, and it is on the disk before the session
    // counts as recorded.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        qWarning().noquote() << "bool DataCollector::addLine(const QString&, const QString&)" << "failed to open the sink file";
        return false;
    }
    QByteArray bytes = line.toUtf8();
    if (empty)
        bytes.prepend(header.toUtf8());
    // A short write counts as a failure. The sync has to come before close(), as it needs the open
    // descriptor.
    const bool written = m_file.write(bytes) == bytes.size() && ::fdatasync(m_file.handle()) == 0;
    m_file.close();
    if (!written || m_file.error() != QFileDevice::NoError) {
        qWarning().noquote() << "bool DataCollector::addLine(const QString&, const QString&)" << "failed to write the sink file"
                             << m_file.errorString();
        m_file.unsetError();
        return false;
    }
    qInfo().noquote() << "add line succeed";
    return true;
}

// A missing file counts as deleted.
bool DataCollector::deleteFile()
{
    if (!m_file.exists()) {
        qInfo().noquote() << "file already deleted";
        return true;
    }
    flushed(m_file);
    m_file.close();
    return m_file.remove();
}

QString DataCollector::readLastLines()
{
    const QString current = shellWord(m_file.fileName());
    // Reading from a redirect makes wc print the bare number without the file name, which toUInt
    // would reject.
    const Outcome counted = run(Command::LineCount, QStringLiteral("wc -l  <") + current);
    bool isNumber = false;
    const uint count = QString::fromUtf8(counted.output).trimmed().toUInt(&isNumber);
    // No line (or no count) means nothing to read: the header is never a session.
    if (!isNumber || count <= 1)
        return {};
    // The header is one of the counted lines: a count of 3 gives 2 sessions, a count of 4 or more
    // gives 3.
    const uint n = count <= 3 ? count - 1 : 3;
    const Outcome newest =
        run(Command::NewestLines, QStringLiteral("tail -n ") + QString::number(n) + QStringLiteral(" ") + current + QStringLiteral(" | tac"));
    QString result;
    // The split leaves an empty piece after the final line feed; skipping empty pieces also drops
    // blank lines.
    for (const QByteArray& line : newest.output.split('\n')) {
        if (!line.isEmpty())
            result += QString::fromUtf8(line) + QLatin1Char('\n');
    }
    for (const QByteArray& line : newest.errors.split('\n')) {
        if (!line.isEmpty())
            qInfo().noquote() << "[DataCollector] getQProcessLastChargingSessionsOutput Error: " + QString::fromUtf8(line);
    }
    return result;
}
