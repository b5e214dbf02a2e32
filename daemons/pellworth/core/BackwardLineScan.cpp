#include "core/BackwardLineScan.h"

#include <QIODevice>
#include <QtGlobal>

#include <algorithm>

namespace {
constexpr int kLineRoom = 512;
} // namespace

cBackwardLineScan::cBackwardLineScan(qint64 window)
    : m_windowSize(qMax<qint64>(window, 1))
{
    m_line.reserve(kLineRoom);
}

QByteArray cBackwardLineScan::start(QIODevice& device)
{
    m_device = &device;
    QByteArray first = device.readLine();
    if (first.endsWith('\n'))
        first.chop(1);
    if (first.endsWith('\r'))
        first.chop(1);
    // The stop is the last byte of the line as text: a CR behind it is scanned as one blank line.
    m_stop = first.size() - 1;
    m_position = device.size() - 1;
    m_windowStart = m_position + 1;
    m_window.clear();
    first.append('\n');
    return first;
}

bool cBackwardLineScan::next(QByteArray& line)
{
    if (!m_device || m_position <= m_stop)
        return false;
    while (m_position > m_stop) {
        if (m_position < m_windowStart) {
            m_windowStart = qMax<qint64>(m_stop + 1, m_position + 1 - m_windowSize);
            m_device->seek(m_windowStart);
            m_window = m_device->read(m_position + 1 - m_windowStart);
            if (m_window.size() != m_position + 1 - m_windowStart) // the file shrank under us
                return false;
        }
        const char byte = m_window.at(int(m_position - m_windowStart));
        m_line.append(byte);
        --m_position;
        if (byte == '\n')
            break;
    }
    std::reverse(m_line.begin(), m_line.end());
    line = m_line.trimmed();
    m_line.resize(0); // keeps its room
    return true;
}
