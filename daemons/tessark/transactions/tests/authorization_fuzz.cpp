// The same bytes as a stored local list read at start-up and as a SendLocalList request applied
// to it; whatever is kept must be written, read back and written again unchanged.

#include "core/CLocalAuthorizationList.h"

#include "devicemodel/AuthTxControllers.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    (void)silenced;
    static devicemodel::CLocalAuthListCtrlr ctrlr(nullptr, nullptr, nullptr);
    ctrlr.Enabled.SetValueFromString(QStringLiteral("true"), true);

    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    ocpp2::CLocalAuthorizationList list(ctrlr);
    list.Init(bytes, 1);
    try {
        const auto request = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size())
                                 .get<ocpp2::message::SendLocalListRequest>();
        ocpp2::message::SendLocalListResponse response;
        list.Update(request, response);
    } catch (const nlohmann::json::exception&) {
        // Not a request: the stored reading alone is exercised.
    }
    for (const auto& entry : list.Entries()) {
        ocpp2::type::AuthorizationData found;
        if (!list.Find(entry.idToken, found))
            std::abort();
        list.IsAuthorized(entry.idToken);
    }

    QByteArray text;
    list.Serialize(text);
    if (list.Entries().empty())
        return 0;
    ocpp2::CLocalAuthorizationList again(ctrlr);
    if (!again.Init(text, list.GetVersion()) || again.Entries().size() != list.Entries().size())
        std::abort();
    QByteArray second;
    again.Serialize(second);
    if (second != text)
        std::abort();
    return 0;
}
