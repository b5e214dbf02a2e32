// libFuzzer entry: every input is text that a peer or a bus client hands the daemon; each of
// its readers takes it and must neither crash nor read out of bounds, whatever it answers.

#include "CNFCWhiteListManager.h"
#include "CPnCWhiteListManager.h"
#include "Fakes.h"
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
    readertexts::heldTag(text);
    readertexts::pncDetails(text);
    readertexts::hwFvkMajor(text);

    // Stored list texts and the records a bus client hands in.
    MemoryVault vault;
    vault.values.insert(QStringLiteral("NFCCardWhiteList"), text);
    vault.values.insert(QStringLiteral("IndividualWhiteList"), text);
    vault.values.insert(QStringLiteral("GroupWhiteList"), text);
    CNFCWhiteListManager cards(vault);
    cards.initialize();
    cards.exportWhiteList();
    CPnCWhiteListManager vehicles(vault);
    vehicles.initialize();
    vehicles.exportIndividualWhiteList();
    CNFCWhiteListEntry().fromString(text);
    CPnCWhiteListEntry entry;
    entry.fromString(text);
    vehicles.matchVehicle(entry);
    CPnCGroupPolicy().fromString(text);

    // The glob and the text it is matched against, split at the first line break.
    const int split = text.indexOf(QLatin1Char('\n'));
    if (split >= 0)
        globMatch(text.left(split), text.mid(split + 1));
    return 0;
}
