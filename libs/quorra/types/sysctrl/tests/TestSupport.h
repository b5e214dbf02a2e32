#pragma once
// Test helpers of the record areas: readable Qt texts in test failures, and a capture of the
// Qt log lines written while it lives.

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <ostream>

// Found by GoogleTest for QString values and the elements of QStringList.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace quorratest {

// The bytes of a test data file; a failed expectation when it cannot be read.
inline QByteArray readTestFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The object with the key set to the value; an Undefined value removes the key.
inline QJsonObject withKey(QJsonObject json, const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        json.remove(key);
    else
        json.insert(key, value);
    return json;
}

class LogCapture
{
public:
    struct Line
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    LogCapture() : m_previous(qInstallMessageHandler(&LogCapture::handle)) { s_current = this; }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QList<Line>& lines() const { return m_lines; }
    // Texts of the lines of one level in the default category.
    QStringList texts(QtMsgType type) const
    {
        QStringList result;
        for (const Line& line : m_lines) {
            if (line.type == type && line.category == QLatin1String("default"))
                result.append(line.text);
        }
        return result;
    }
    void clear() { m_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (s_current)
            s_current->m_lines.append({type, QString::fromLatin1(context.category ? context.category : ""), text});
    }

    static inline LogCapture* s_current = nullptr;
    QtMessageHandler m_previous;
    QList<Line> m_lines;
};

} // namespace quorratest
