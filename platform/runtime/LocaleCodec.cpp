#include "station/LocaleCodec.h"

#include <QTextCodec>

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace station {

namespace {

class CAsciiFirstCodec final : public QTextCodec
{
public:
    // Not "UTF-8": Qt's lookup by that name has to find its own codec, not this one.
    QByteArray name() const override { return QByteArrayLiteral("System"); }
    int mibEnum() const override { return 106; }

protected:
    QString convertToUnicode(const char* in, int length, ConverterState* state) const override
    {
        // A state carries partial sequences and the byte-order mark between calls: Qt's codec
        // keeps it.
        if (!state && isAscii(in, length))
            return QString::fromLatin1(in, length);
        return utf8()->toUnicode(in, length, state);
    }

    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override
    {
        if (!state && isAscii(in, length)) {
            // A const view: the rvalue toLatin1() would convert the caller's text in place.
            const QString view = QString::fromRawData(in, length);
            return view.toLatin1();
        }
        return utf8()->fromUnicode(in, length, state);
    }

private:
    static QTextCodec* utf8()
    {
        static QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
        return codec;
    }
    static bool isAscii(const char* in, int length)
    {
        for (int i = 0; i < length; ++i) {
            if (static_cast<unsigned char>(in[i]) >= 0x80)
                return false;
        }
        return true;
    }
    static bool isAscii(const QChar* in, int length)
    {
        for (int i = 0; i < length; ++i) {
            if (in[i].unicode() >= 0x80)
                return false;
        }
        return true;
    }
};

// The character set of the locale the environment names, as QCoreApplication will set it,
// without setting it early for the whole process.
bool utf8OrAsciiLocale()
{
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!locale)
        return false;
    const char* codeset = nl_langinfo_l(CODESET, locale);
    const bool fits = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0);
    freelocale(locale);
    return fits;
}

} // namespace

bool installLocaleCodec()
{
    if (!utf8OrAsciiLocale())
        return false;
    // Qt keeps the registered codec until the process ends.
    QTextCodec::setCodecForLocale(new CAsciiFirstCodec);
    return true;
}

} // namespace station
