#pragma once
// The readers' handling of texts that peers send: free of the bus, so that a fuzzer can
// drive it.

#include "types/scc/VehicleRecords.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace readertexts {

// The identifier of a card reported as present, from the NFC reader's tag text; empty when
// the text is no JSON object, the tag has no identifier or is not present (logged as the NFC
// reader logs it).
QString presentTagId(const QString& tagText);

// A card in the NFC reader's field as its tag text tells it: present, with its identifier and
// the moment the reader took it.
struct HeldTag
{
    QString id;
    QDateTime shownAt;
};
// Empty, without a line, when the text tells no such card: an empty field is no fault.
std::optional<HeldTag> heldTag(const QString& tagText);

// The connected-car details when the text is a JSON object that reads as a record with a
// non-empty certificate.
std::optional<scc::data::CConnectedCarDetails> pncDetails(const QString& carDetailsText);

// "HwFvkMajor" of the co-processor's hardware identification text; 0 when absent or no number.
int hwFvkMajor(const QString& identText);

} // namespace readertexts
