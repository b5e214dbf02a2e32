/*
 * Expands the LTE model list into definitions and metatype registrations.
 */
#include "vantor/models/Lte.h"

namespace OpenAPI {
VANTOR_MODELS_LTE(VANTOR_MODEL_DEFINE)
VANTOR_REGISTER_METATYPES(VANTOR_MODELS_LTE)
} // namespace OpenAPI
