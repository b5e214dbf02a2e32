#pragma once
// The daemon's one file object behind IFileAccess; the charge point sets its path.

#include "logs/IFileAccess.h"

#include <QFile>
#include <QObject>

class CFileAccess : public QObject, public IFileAccess
{
    Q_OBJECT
public:
    CFileAccess() = default;
    explicit CFileAccess(QObject* parent) : QObject(parent) {}
    // The path as a UTF-8 byte string.
    explicit CFileAccess(const QByteArray& path);

    bool remove() override;
    bool exists() override;
    void setFileName(const QByteArray& path) override;
    QByteArray read() override;
    bool write(const char* data) override;

private:
    QFile m_file;
};
