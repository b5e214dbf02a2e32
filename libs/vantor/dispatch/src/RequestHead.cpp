#include "vantor/dispatch/RequestHead.h"

#include <algorithm>
#include <cstring>

namespace vantor::http {

namespace {

bool isTokenChar(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Visible characters and blanks; field values may also carry bytes past ASCII and tabs.
bool allowedIn(bool field, unsigned char c)
{
    if (c == ' ' || (c >= 0x21 && c <= 0x7e))
        return true;
    return field && (c == '\t' || c >= 0x80);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool sameText(const char* text, int length, const char* literal)
{
    return length == int(std::strlen(literal)) && qstrnicmp(text, literal, uint(length)) == 0;
}

// A request line is the method, the target and the version with a blank between them.
constexpr int kRequestLineOverhead = 32;

} // namespace

qint64 parseLength(const QByteArray& value)
{
    if (value.isEmpty() || value.size() > 18)
        return -1;
    qint64 length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return -1;
        length = length * 10 + (c - '0');
    }
    return length;
}

RequestHeadReader::RequestHeadReader(int maxTargetBytes, int maxHeadBytes)
    : m_maxTarget(maxTargetBytes)
    , m_maxHead(maxHeadBytes)
{
}

RequestHeadReader::State RequestHeadReader::refuse(int status)
{
    m_status = status;
    m_state = State::Refused;
    return m_state;
}

RequestHeadReader::State RequestHeadReader::read(const QByteArray& bytes)
{
    if (m_state != State::Incomplete)
        return m_state;
    const char* data = bytes.constData();
    const int size = bytes.size();
    int i = std::max(m_checked, m_position);
    for (; i < size; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (i >= m_maxHead)
            return refuse(m_haveRequestLine ? 431 : 414);
        if (!m_haveRequestLine && i - m_position > m_maxTarget + kRequestLineOverhead)
            return refuse(414);
        if (c == '\r') {
            // Decided once the next byte is here.
            if (i + 1 == size)
                break;
            if (data[i + 1] != '\n')
                return refuse(400);
            continue;
        }
        if (c != '\n') {
            if (!allowedIn(m_haveRequestLine, c))
                return refuse(400);
            continue;
        }
        // A line ends with CR LF; the server library finds the head's end by CR LF CR LF alone.
        if (i == m_position || data[i - 1] != '\r')
            return refuse(400);
        const char* line = data + m_position;
        const int length = i - 1 - m_position;
        m_position = i + 1;
        if (length == 0) {
            // Empty lines before the request line are passed over; after it one ends the head.
            if (!m_haveRequestLine) {
                m_start = m_position;
                continue;
            }
            m_state = State::Complete;
            return m_state;
        }
        const bool read = m_haveRequestLine ? headerField(line, length) : requestLine(line, length);
        if (!read)
            return m_state;
    }
    m_checked = i;
    return m_state;
}

bool RequestHeadReader::requestLine(const char* line, int length)
{
    int method = 0;
    while (method < length && isTokenChar(static_cast<unsigned char>(line[method])))
        ++method;
    if (method == 0 || method == length || line[method] != ' ') {
        refuse(400);
        return false;
    }
    const char* target = line + method + 1;
    const char* end = line + length;
    const char* blank = static_cast<const char*>(std::memchr(target, ' ', size_t(end - target)));
    if (!blank || blank == target) {
        refuse(400);
        return false;
    }
    if (blank - target > m_maxTarget) {
        refuse(414);
        return false;
    }
    const char* version = blank + 1;
    const int versionLength = int(end - version);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (versionLength != 8 || std::memcmp(version, "HTTP/", 5) != 0 || !digit(version[5]) || version[6] != '.'
        || !digit(version[7])) {
        refuse(400);
        return false;
    }
    // The server library speaks 1.0 and 1.1 alone.
    if (version[5] != '1' || version[7] > '1') {
        refuse(505);
        return false;
    }
    m_http11 = version[7] == '1';
    m_haveRequestLine = true;
    return true;
}

bool RequestHeadReader::headerField(const char* line, int length)
{
    // A line folded onto the one before is obsolete and refused.
    int name = 0;
    while (name < length && isTokenChar(static_cast<unsigned char>(line[name])))
        ++name;
    if (name == 0 || name == length || line[name] != ':') {
        refuse(400);
        return false;
    }
    int from = name + 1;
    int to = length;
    while (from < to && isBlank(line[from]))
        ++from;
    while (to > from && isBlank(line[to - 1]))
        --to;
    const char* value = line + from;
    const int valueLength = to - from;
    if (sameText(line, name, "Content-Length")) {
        const qint64 announced = parseLength(QByteArray::fromRawData(value, valueLength));
        // Two lengths that differ leave the body's end open: refused, as a malformed length is.
        if (announced < 0 || (m_haveLength && announced != m_contentLength)) {
            refuse(400);
            return false;
        }
        m_haveLength = true;
        m_contentLength = announced;
    } else if (sameText(line, name, "Transfer-Encoding")) {
        m_transferCoded = true;
    } else if (sameText(line, name, "Expect")) {
        m_expectsContinue = m_http11 && sameText(value, valueLength, "100-continue");
    }
    return true;
}

} // namespace vantor::http
