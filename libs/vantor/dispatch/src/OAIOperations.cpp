#include "vantor/dispatch/OAIOperations.h"

#include <type_traits>

namespace OpenAPI {

namespace {

template <typename T>
struct ReplyKindOf
{
    static constexpr OAIReplyKind value =
        std::is_same_v<T, OAIHttpFileElement> ? OAIReplyKind::File : OAIReplyKind::Model;
};
template <typename T>
struct ReplyKindOf<QList<T>>
{
    static constexpr OAIReplyKind value = OAIReplyKind::List;
};
template <>
struct ReplyKindOf<QList<QString>>
{
    static constexpr OAIReplyKind value = OAIReplyKind::Texts;
};

constexpr OAIInputKind kInput_NONE = OAIInputKind::None;
constexpr OAIInputKind kInput_BODY = OAIInputKind::Body;
constexpr OAIInputKind kInput_PATH = OAIInputKind::Path;
constexpr OAIInputKind kInput_PATH_BODY = OAIInputKind::PathBody;
constexpr OAIInputKind kInput_HEADER = OAIInputKind::Header;
constexpr OAIInputKind kInput_FILE_BODY = OAIInputKind::FileBody;
constexpr OAIInputKind kInput_EMPTY = OAIInputKind::Empty;

} // namespace

// clang-format off
#define VANTOR_REPLY_KIND_SUCCESS(rt) OAIReplyKind::Success
#define VANTOR_REPLY_KIND_VALUE(rt) ReplyKindOf<rt>::value
#define VANTOR_OPERATION_ROW(name, method, path, in, params, args, rk, rt) \
    {#name, #method, path, kInput_##in, VANTOR_REPLY_KIND_##rk(rt)},
// clang-format on

const QList<OAIOperation>& operations()
{
    static const QList<OAIOperation> table{VANTOR_OPERATIONS(VANTOR_OPERATION_ROW)};
    return table;
}

} // namespace OpenAPI
