#pragma once
// A file the charge point names, reads, writes and removes through a replaceable object.

#include <QByteArray>

class IFileAccess
{
public:
    virtual ~IFileAccess() = default;
    // Deletes the file; false when it does not exist or cannot be deleted.
    virtual bool remove() = 0;
    virtual bool exists() = 0;
    virtual void setFileName(const QByteArray& path) = 0;
    // The content up to its first NUL, read as Latin-1 and given as UTF-8; empty on failure.
    virtual QByteArray read() = 0;
    // Replaces the content by the text up to its terminating NUL.
    virtual bool write(const char* data) = 0;
};
