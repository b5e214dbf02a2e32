#pragma once
// The charging-history file read for the export: its first line, then the other lines from the
// file's end back to that first line, through a window of bytes instead of a seek per byte.

#include <QByteArray>

class QIODevice;

class cBackwardLineScan
{
public:
    explicit cBackwardLineScan(qint64 window = 4096);

    // Reads the first line from the device's start and sets the scan at its last byte, CR LF not
    // counted. The line comes back without CR LF and with one LF.
    QByteArray start(QIODevice& device);
    // The next line from the end, trimmed (empty for a blank line); false once the first line is
    // reached or the device no longer holds the bytes it had.
    bool next(QByteArray& line);

private:
    QIODevice* m_device = nullptr;
    qint64 m_windowSize;
    QByteArray m_window; // the device's bytes from m_windowStart up to the scan position
    qint64 m_windowStart = 0;
    qint64 m_stop = 0; // the first line's last byte, its CR LF not counted
    qint64 m_position = 0;
    QByteArray m_line;
};
