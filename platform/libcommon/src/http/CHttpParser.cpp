#include "libCommon/http/CHttpParser.h"

#include <QList>

namespace libcommon {
namespace http {

namespace {

bool isToken(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || c == ':' || c == '"' || c == '(' || c == ')' || c == ',' || c == '/' || c == ';'
            || c == '<' || c == '=' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']'
            || c == '{' || c == '}')
            return false;
    }
    return true;
}

// Digits only: a sign, spaces inside or a list of lengths are refused.
bool parseLength(const QByteArray& text, qint64& length)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    length = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        length = length * 10 + (c - '0');
    }
    return true;
}

} // namespace

CHttpParser::Result CHttpParser::next(CHttpRequest& request, int& errorStatus)
{
    const int headerEnd = m_buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (m_buffer.size() > m_limits.maxHeaderBytes) {
            errorStatus = 431;
            return Result::Error;
        }
        return Result::NeedMore;
    }
    const int headerSize = headerEnd + 4;
    if (headerSize > m_limits.maxHeaderBytes) {
        errorStatus = 431;
        return Result::Error;
    }

    const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
    auto stripCr = [](QByteArray line) {
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    };
    const QList<QByteArray> requestLine = stripCr(lines.first()).split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || !requestLine[1].startsWith('/')
        || !(requestLine[2] == "HTTP/1.1" || requestLine[2] == "HTTP/1.0")) {
        errorStatus = 400;
        return Result::Error;
    }

    CHttpRequest parsed;
    parsed.m_methodName = requestLine[0];
    parsed.m_method = parsed.m_methodName == "GET" ? CHttpRequest::Get
        : parsed.m_methodName == "POST"            ? CHttpRequest::Post
                                                   : CHttpRequest::Unknown;
    const QByteArray& target = requestLine[1];
    const int query = target.indexOf('?');
    parsed.m_path = QString::fromUtf8(query < 0 ? target : target.left(query));
    parsed.m_query = query < 0 ? QString() : QString::fromUtf8(target.mid(query + 1));
    parsed.m_version = requestLine[2];

    qint64 contentLength = -1;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = stripCr(lines[i]);
        const int colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.left(colon))) {
            errorStatus = 400;
            return Result::Error;
        }
        const QString name = QString::fromLatin1(line.left(colon));
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0) {
            qint64 length = 0;
            // Two differing lengths are how requests get smuggled past a front end.
            if (!parseLength(value, length) || (contentLength >= 0 && length != contentLength)) {
                errorStatus = 400;
                return Result::Error;
            }
            contentLength = length;
        } else if (name.compare(QLatin1String("Transfer-Encoding"), Qt::CaseInsensitive) == 0) {
            if (value.toLower() != "chunked") {
                errorStatus = 501;
                return Result::Error;
            }
            parsed.m_chunked = true;
        }
        const QString text = QString::fromLatin1(value);
        auto existing = parsed.m_headers.find(name);
        if (existing != parsed.m_headers.end())
            existing.value() += QStringLiteral(", ") + text;
        else
            parsed.m_headers.insert(name, text);
    }
    if (parsed.m_chunked && contentLength >= 0) {
        errorStatus = 400;
        return Result::Error;
    }

    if (parsed.m_chunked) {
        parsed.m_body = m_buffer.mid(headerSize);
        parsed.m_raw = m_buffer;
        m_buffer.clear();
        request = std::move(parsed);
        return Result::Request;
    }
    if (contentLength > m_limits.maxBodyBytes) {
        errorStatus = 413;
        return Result::Error;
    }
    const qint64 bodySize = contentLength < 0 ? 0 : contentLength;
    if (m_buffer.size() - headerSize < bodySize)
        return Result::NeedMore;
    parsed.m_body = m_buffer.mid(headerSize, int(bodySize));
    parsed.m_raw = m_buffer.left(headerSize + int(bodySize));
    m_buffer.remove(0, headerSize + int(bodySize));
    request = std::move(parsed);
    return Result::Request;
}

} // namespace http
} // namespace libcommon
