#pragma once
// The texts the diagnostic data source gets from outside services and tools.

#include <QByteArray>
#include <QString>

#include <optional>

// The pure parts of the data operations: outside texts in, values out.
namespace diagdata {
// Member of the first identification record, empty unless its length lies in [min, max]; `read`
// gets the member as found, before the length check, when the list has a record.
QString meterIdentification(const QString& json, const char* member, int minLength, int maxLength,
                            std::optional<QString>* read = nullptr);
// Imported energy in kWh from the meter's JSON, -1 when absent, negative or too large.
double meterEnergyKWh(const QString& json);
// "LevelLux" of the ambient-light JSON, -1 when absent.
double ambientLux(const QString& json);
// Whether the tag-info JSON reports a tag in the field.
bool nfcTagPresent(const QByteArray& json);
// The hardware address printed by ifconfig, empty when none.
QString macFromIfconfig(const QByteArray& output);
// "aa:bb:..." as bytes; a group that does not parse counts as 0.
QByteArray macBytes(const QString& text);
} // namespace diagdata
