// libFuzzer entry: every input is text that a peer or a bus client hands the daemon; each of
// its readers takes it and must neither crash nor read out of bounds, whatever it answers.

#include "ReaderTexts.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {
void silent(QtMsgType, const QMessageLogContext&, const QString&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silent), true);
    (void)quiet;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    readertexts::presentTagId(text);
    readertexts::pncDetails(text);
    readertexts::hwFvkMajor(text);
    return 0;
}
