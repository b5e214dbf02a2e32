/*
 * Expands the enum list into definitions and registers their metatypes.
 */
#include "vantor/models/Enums.h"

namespace OpenAPI {
VANTOR_ENUMS(VANTOR_ENUM_DEFINE)
VANTOR_REGISTER_METATYPES(VANTOR_ENUMS)
} // namespace OpenAPI
