/*
 * Looks at and fills LMDB environments with LMDB's own command line tools, so that the tests check
 * the files without going through the store's code. Reading parses the output of mdb_dump, writing
 * feeds escaped text to mdb_load. A tool that fails or takes longer than ten seconds gives an
 * empty result or false.
 */
#include "StoreTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

namespace storetest {

namespace {

// mdb_load -T takes a backslash and two hex digits as one byte.
QByteArray escapeAll(const QByteArray& bytes)
{
    // Escapes plain letters as well, so no byte needs a special case: "k1" becomes \6b\31.
    QByteArray out;
    for (const char c : bytes)
        out.append('\\').append(QByteArray(1, c).toHex());
    return out;
}

QString runMdbDump(const QStringList& arguments)
{
    QProcess dump;
    dump.start(QStringLiteral("mdb_dump"), arguments);
    if (!dump.waitForFinished(10000) || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0)
        return {};
    return QString::fromLatin1(dump.readAllStandardOutput());
}

} // namespace

QString mdbDumpText(const QString& directory)
{
    return runMdbDump({QStringLiteral("-p"), directory});
}

// The hex form, because the printable form of this LMDB version leaves backslashes as they
// are and cannot be decoded without doubt.
QMap<QByteArray, QByteArray> mdbRecords(const QString& directory)
{
    QMap<QByteArray, QByteArray> records;
    const QStringList lines = runMdbDump({directory}).split(QLatin1Char('\n'));
    // After a failed dump the marker is not found, so start is -1 + 1 = 0. The split then holds
    // one empty line and the loop does not run.
    const int start = lines.indexOf(QStringLiteral("HEADER=END")) + 1;
    // Keys and values take turns on lines that begin with a blank, which mid(1) drops. The bound i
    // + 1 keeps an odd last line from being read as a key without a value.
    for (int i = start; i + 1 < lines.size() && lines[i] != QLatin1String("DATA=END"); i += 2)
        records.insert(QByteArray::fromHex(lines[i].mid(1).toLatin1()), QByteArray::fromHex(lines[i + 1].mid(1).toLatin1()));
    return records;
}

bool mdbLoad(const QString& directory, const QList<QPair<QByteArray, QByteArray>>& records)
{
    QByteArray input;
    for (const auto& record : records)
        input.append(escapeAll(record.first)).append('\n').append(escapeAll(record.second)).append('\n');
    QProcess load;
    load.start(QStringLiteral("mdb_load"), {QStringLiteral("-T"), directory});
    if (!load.waitForStarted(10000))
        return false;
    load.write(input);
    // mdb_load reads until its input ends, so without this it would not finish.
    load.closeWriteChannel();
    return load.waitForFinished(10000) && load.exitStatus() == QProcess::NormalExit && load.exitCode() == 0;
}

QByteArray surviveRecord(const QStringList& keys)
{
    QJsonObject object;
    object.insert(QStringLiteral("MetadataFactoryResetSurviveList"), QJsonArray::fromStringList(keys));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace storetest
