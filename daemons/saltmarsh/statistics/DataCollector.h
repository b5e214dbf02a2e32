#pragma once
// The history directory and its current file: appends lines, reads the newest ones through
// the shell's text tools, and at construction repairs and converts the previous file and
// drops a line the current file got only in part.

#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>

class DataCollector : public QObject
{
    Q_OBJECT
public:
    DataCollector(const QString& directory, const QString& fileName, QObject* parent = nullptr);
    ~DataCollector() override;

    // Appends the line, the header first when the file is empty or new; false when the line
    // could not be written whole.
    bool addLine(const QString& header, const QString& line);
    // The newest session lines (at most three), newest first, each ended by a line feed.
    QString readLastLines();

    QString filePath() const { return m_file.fileName(); }
    bool fileExists() const { return m_file.exists(); }

    // A path as a shell word: as it is when it is plain, else single-quoted.
    static QString shellWord(const QString& path);
    // The longest a shell command may run before it is killed.
    static constexpr int kCommandMs = 30000;

protected:
    bool createSinkPath(const QString& path);
    bool createSinkFile(const QString& name);
    bool deleteFile();

private:
    enum class Command { LastLine, DropLastLine, Convert, LineCount, NewestLines };
    struct Outcome
    {
        bool succeeded = false;
        QByteArray output;
        QByteArray errors;
    };
    Outcome run(Command command, const QString& text);

    void removeInvalidLastSession();
    void migrateHistoryFile();
    void dropTornLastLine();
    QString oldPath() const;
    QString currentPath() const;

    QDir m_dir;
    QFile m_file;
};
