// The file element against real files in a scratch directory.

#include "vantor/models/Models.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace OpenAPI;

namespace {

// Exercises a file element whose reads and writes go to the path given by setFileName(), inside a
// temporary directory that each test's fixture creates and removes again. Most cases build an
// element for a name, write through it and compare what comes back. Where the bytes on disk
// matter, they are read with plain QFile, so that matching mistakes in the element's reader and
// writer can't cancel out.
class FileElement : public ::testing::Test
{
protected:
    QString path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    static QByteArray contents(const QString& file)
    {
        QFile f(file);
        // An unopenable file gives a marker instead of empty bytes, so a missing file can't pass
        // for an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    OAIHttpFileElement element(const char* name) const
    {
        OAIHttpFileElement e;
        e.setFileName(path(name));
        return e;
    }

    QTemporaryDir m_dir;
};

TEST_F(FileElement, IsSetCountsOnlyTheFileNames)
{
    OAIHttpFileElement e;
    // The variable name and the MIME type do not count; either the request file name or the local
    // file name is enough by itself.
    e.setVariableName(QStringLiteral("file"));
    e.setMimeType(QStringLiteral("text/csv"));
    EXPECT_FALSE(e.isSet());
    e.setRequestFileName(QStringLiteral("export.csv"));
    EXPECT_TRUE(e.isSet());
    EXPECT_TRUE(element("x").isSet());
}

TEST_F(FileElement, MissingFileReadsEmptyAndIsNeverCreated)
{
    const OAIHttpFileElement e = element("absent");
    EXPECT_TRUE(e.asByteArray().isEmpty());
    EXPECT_TRUE(e.asJson().isEmpty());
    EXPECT_EQ(e.asJsonValue(), QJsonValue(QJsonObject{}));
    EXPECT_EQ(toJsonValue(e), QJsonValue(QJsonObject{}));
    EXPECT_FALSE(QFile::exists(path("absent")));
    EXPECT_EQ(OAIHttpFileElement().asJsonValue(), QJsonValue(QJsonObject{}));
}

TEST_F(FileElement, DirectoryInTheFilesPlaceReadsEmpty)
{
    // Here the path exists but can't be read as a file, so checking for existence would not be
    // enough to get the empty result.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("dir")));
    const OAIHttpFileElement e = element("dir");
    EXPECT_TRUE(e.asByteArray().isEmpty());
    EXPECT_EQ(e.asJsonValue(), QJsonValue(QJsonObject{}));
}

TEST_F(FileElement, JsonWrittenReadsBackTheSameObject)
{
    OAIHttpFileElement e = element("config.bin");
    // The nested null checks that a key with a null value is kept rather than dropped.
    const QJsonObject object{{"a", 1}, {"b", QJsonArray{true, "x"}}, {"c", QJsonObject{{"d", QJsonValue()}}}};
    EXPECT_TRUE(fromJsonValue(e, object));
    EXPECT_EQ(e.asJsonValue(), QJsonValue(object));
    // A value that is no object is written as an empty object.
    EXPECT_TRUE(e.fromJsonValue(QJsonValue(QJsonArray{1})));
    EXPECT_EQ(e.asJsonValue(), QJsonValue(QJsonObject{}));
    // Contents that are no binary JSON read as an empty object.
    EXPECT_TRUE(e.fromByteArray("{\"a\": 1}"));
    EXPECT_EQ(e.asJsonValue(), QJsonValue(QJsonObject{}));
}

TEST_F(FileElement, TextStopsAtZeroByteWhileBytesAreWhole)
{
    OAIHttpFileElement e = element("text");
    // The length is given because the constructor would otherwise stop at the zero byte and hold
    // only "ab".
    const QByteArray bytes("ab\0cd", 5);
    EXPECT_TRUE(e.fromByteArray(bytes));
    EXPECT_EQ(e.asJson(), QStringLiteral("ab"));
    EXPECT_EQ(toStringValue(e), QStringLiteral("ab"));
    EXPECT_EQ(e.asByteArray(), bytes);

    const QString text = QStringLiteral("Zähler;1\n");
    EXPECT_TRUE(fromStringValue(text, e));
    // The text goes to disk as UTF-8: its 9 characters take 10 bytes, as the umlaut needs two.
    EXPECT_EQ(contents(path("text")), text.toUtf8());
    EXPECT_EQ(e.asJson(), text);
}

TEST_F(FileElement, NewContentsReplaceTheOldWholly)
{
    OAIHttpFileElement e = element("f");
    ASSERT_TRUE(e.fromByteArray(QByteArray(1000, 'x')));
    // Writing 5 bytes over 1000 without truncating would leave 995 old ones behind the new text.
    EXPECT_TRUE(e.fromByteArray("short"));
    EXPECT_EQ(contents(path("f")), QByteArray("short"));

    OAIHttpFileElement loaded;
    EXPECT_EQ(loaded.loadFromFile(QStringLiteral("v"), path("f"), QStringLiteral("r"), QStringLiteral("m")),
              QByteArray("short"));
    EXPECT_TRUE(loaded.saveToFile(QStringLiteral("v"), path("g"), QStringLiteral("r"), QStringLiteral("m"), "new"));
    EXPECT_EQ(contents(path("g")), QByteArray("new"));
}

TEST_F(FileElement, WriteIntoMissingDirectoryFails)
{
    OAIHttpFileElement e = element("no/such/dir/file");
    // Missing parent directories are not created; the write reports false, as it does for an
    // element without a file name.
    EXPECT_FALSE(e.fromByteArray("data"));
    EXPECT_FALSE(e.fromStringValue(QStringLiteral("data")));
    EXPECT_FALSE(OAIHttpFileElement().fromByteArray("data"));
}

// A write the file system cuts short (here the file-size limit) reports failure and leaves
// the old file whole. Runs in a child, whose limit stays its own.
TEST_F(FileElement, WriteCutShortKeepsTheOldFile)
{
    const QString file = path("limited");
    {
        // The inner scope closes the file, so the old contents are on disk before the fork.
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process; ignored, it lets the write fail with an error
        // that the element can report.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        OAIHttpFileElement e;
        e.setFileName(file);
        // The child must leave here, or it would carry on with the remaining tests. _exit() also
        // skips the exit handlers and stdio buffers inherited from the parent. Code 3 means that
        // the write reported failure, as it must with 65536 bytes against a limit of 4096.
        _exit(e.fromByteArray(QByteArray(64 * 1024, 'n')) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(contents(file), QByteArray("old contents"));
    // No temporary file is left behind.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("limited")});
}

} // namespace
