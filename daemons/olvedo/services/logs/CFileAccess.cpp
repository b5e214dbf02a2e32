#include "logs/CFileAccess.h"

#include <QDebug>

#include <cstring>

CFileAccess::CFileAccess(const QByteArray& path)
{
    setFileName(path);
}

bool CFileAccess::remove()
{
    return m_file.exists() && m_file.remove();
}

bool CFileAccess::exists()
{
    return m_file.exists();
}

void CFileAccess::setFileName(const QByteArray& path)
{
    m_file.setFileName(QString::fromUtf8(path));
}

QByteArray CFileAccess::read()
{
    if (!m_file.exists()) {
        qWarning().noquote() << "[CFileAccess] File does not exist:" << m_file.fileName();
        return {};
    }
    if (!m_file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[CFileAccess] Failed to write to file:" << m_file.fileName();
        return {};
    }
    QByteArray content = m_file.readAll();
    m_file.close();
    const int end = content.indexOf('\0');
    if (end >= 0)
        content.truncate(end);
    return QString::fromLatin1(content).toUtf8();
}

bool CFileAccess::write(const char* data)
{
    if (m_file.exists())
        m_file.remove();
    if (!m_file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "[CFileAccess] Failed to write to file:" << m_file.fileName();
        return false;
    }
    const qint64 length = data ? qint64(std::strlen(data)) : 0;
    // A short write or a failed flush (a full disk) is no success.
    const bool written = m_file.write(data, length) == length && m_file.flush();
    m_file.close();
    return written;
}
