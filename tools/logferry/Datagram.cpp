/*
 * Splits a datagram in place into two ids, a level and a text. readDatagram() makes a bounded,
 * terminated copy, and parseRecvMessage() counts the semicolons before nextField() overwrites them
 * with NULs. The fields point into that same buffer, so the ids and level are copied out before
 * the text moves to its front.
 */
#include "Datagram.h"

#include <dlt.h>

#include <cstring>

namespace {

const char kDefaultApp[] = "UDPA";
const char kDefaultContext[] = "UDPC";
const char kDefaultLevel[] = "INFO";
const char kEmptyMessage[] = "UDP Adaptor empty message";
const char kMalformed[] = "please use four semicolon separators";
constexpr std::size_t kLevelWordSize = 8; // "VERBOSE" plus NUL

// Like strtok on ";": separators in a row count as one, so an empty field is skipped and
// the following fields move forward.
char* nextField(char*& cursor)
{
    while (*cursor == ';')
        ++cursor;
    // Null means no field is left, which the callers turn into a fallback.
    if (*cursor == '\0')
        return nullptr;
    char* start = cursor;
    while (*cursor != '\0' && *cursor != ';')
        ++cursor;
    if (*cursor == ';')
        *cursor++ = '\0';
    return start;
}

// Takes the field when it fits the buffer, else the fallback.
void copyField(char* out, std::size_t size, const char* field, const char* fallback)
{
    // An over-long field is replaced whole, not cut: with size 5, "MAIN" fits and "CTXID" gives
    // the fallback.
    const char* source = (field && std::strlen(field) < size) ? field : fallback;
    std::strncpy(out, source, size - 1);
    out[size - 1] = '\0';
}

} // namespace

void setVerbosity(const char* word, int* level)
{
    struct Word
    {
        const char* text;
        int level;
    };
    // "INFO" needs no row, since a word that matches nothing ends as info below.
    static const Word words[] = {
        {"FATAL", DLT_LOG_FATAL}, {"ERROR", DLT_LOG_ERROR},     {"WARN", DLT_LOG_WARN},
        {"DEBUG", DLT_LOG_DEBUG}, {"VERBOSE", DLT_LOG_VERBOSE},
    };
    for (const Word& w : words) {
        if (std::strcmp(word, w.text) == 0) {
            *level = w.level;
            return;
        }
    }
    *level = DLT_LOG_INFO;
}

void parseRecvMessage(char* message, char* appId, char* contextId, int* level)
{
    int separators = 0;
    for (const char* p = message; *p != '\0'; ++p)
        separators += (*p == ';') ? 1 : 0;

    if (separators != 3) {
        copyField(appId, logferry::kIdSize, nullptr, kDefaultApp);
        copyField(contextId, logferry::kIdSize, nullptr, kDefaultContext);
        *level = DLT_LOG_ERROR;
        std::memcpy(message, kMalformed, sizeof(kMalformed));
        return;
    }

    char* cursor = message;
    const char* app = nextField(cursor);
    const char* context = nextField(cursor);
    const char* word = nextField(cursor);
    // The text runs to the end, as three separators leave no semicolon after the fourth field. For
    // "a;;b;c" the fields are a, b and c, and this one is null.
    const char* text = nextField(cursor);

    copyField(appId, logferry::kIdSize, app, kDefaultApp);
    copyField(contextId, logferry::kIdSize, context, kDefaultContext);
    char levelWord[kLevelWordSize];
    copyField(levelWord, sizeof(levelWord), word, kDefaultLevel);
    setVerbosity(levelWord, level);

    // Source and target overlap in the one buffer, hence memmove; the extra byte is the NUL.
    if (text)
        std::memmove(message, text, std::strlen(text) + 1); // a suffix of the buffer: it fits
    else
        std::memcpy(message, kEmptyMessage, sizeof(kEmptyMessage));
}

namespace logferry {

void readDatagram(const char* bytes, std::size_t length, Datagram& out)
{
    // At most 1024 bytes are taken, so the NUL lands at index 1024 at the latest, the last byte of
    // the buffer.
    const std::size_t n = length < kMaxDatagram ? length : kMaxDatagram;
    if (n > 0)
        std::memcpy(out.text, bytes, n);
    out.text[n] = '\0';
    parseRecvMessage(out.text, out.appId, out.contextId, &out.level);
}

} // namespace logferry
