#pragma once
// JSON text written straight into a frame, for the payloads too large or too frequent to go
// through a JSON tree. The text is the codec's own: keys in the order its objects print them,
// optional members only when set, strings escaped and numbers printed alike.

#include "messages/DeviceModel.h"
#include "messages/EnumClass.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace ocpp2 {
namespace text {

class CJsonWriter
{
public:
    explicit CJsonWriter(QByteArray& out) : m_out(out) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // A key of this code's own (plain ASCII, nothing to escape).
    void key(const char* name);

    void string(const QString& value);
    void string(const char* ascii);
    void number(std::int32_t value);
    void number(double value);
    void boolean(bool value);
    template <typename E>
    void enumeration(const type::EnumClass<E>& value)
    {
        if (value.isSet())
            string(type::enumTable<E>().texts[value.number()]);
        else
            m_ok = false; // the codec refuses it too
    }

    // False once a value could not be written; the text is then not to be sent.
    bool ok() const { return m_ok; }

private:
    // Room for `more` bytes; grows by a quarter of the text, so that a long text ends with
    // little unused room (doubling would leave up to as much again).
    void ensure(int more);
    void separate();
    void open(char bracket);
    void close(char bracket);
    // Room for a quoted text of `size` units at their longest escapes, past the opening quote;
    // null when refused. endQuoted closes it where the text ended.
    char* quoted(int size);
    void endQuoted(char* end);
    void appendEscaped(const char* utf8, int size);

    QByteArray& m_out;
    // One bit per open level: it holds a member already, so the next one needs a comma.
    std::uint64_t m_filled = 0;
    int m_depth = 0;
    bool m_afterKey = false;
    bool m_ok = true;
};

void write(CJsonWriter& w, const type::EVSE& value);
void write(CJsonWriter& w, const type::StatusInfo& value);
void write(CJsonWriter& w, const type::Component& value);
void write(CJsonWriter& w, const type::Variable& value);
void write(CJsonWriter& w, const type::VariableAttribute& value);
void write(CJsonWriter& w, const type::VariableCharacteristics& value);
void write(CJsonWriter& w, const type::ReportData& value);
void write(CJsonWriter& w, const type::GetVariableResult& value);
void write(CJsonWriter& w, const message::GetVariablesResponse& value);
void write(CJsonWriter& w, const message::NotifyReportRequest& value);

// The next report entry into `entry`, false when none is left.
using ReportEntries = std::function<bool(type::ReportData& entry)>;
// A NotifyReport whose entries come one at a time, so that no list of them is held; an empty
// report carries no reportData.
void writeNotifyReport(CJsonWriter& w, const ocpp::type::DateTime& generatedAt, std::int32_t requestId,
                       std::int32_t seqNo, std::optional<bool> tbc, const ReportEntries& next);

// The payloads that have a writer here.
template <typename T>
constexpr bool kWritten = std::is_same_v<T, message::GetVariablesResponse> || std::is_same_v<T, message::NotifyReportRequest>;

} // namespace text
} // namespace ocpp2
