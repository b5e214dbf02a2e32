#pragma once
// Password changes, failed sign-in attempts and RFID cards. Passwords are plain text fields:
// nothing here prints them.

#include "vantor/models/ModelMacros.h"

#define OAIPasswordChange_FIELDS(F)                                                                                    \
    F(String, oldPassword, OldPassword, old_password, Required)                                                        \
    F(String, password, Password, password, Required)
#define OAIAuthenticationFail_FIELDS(F)                                                                                \
    F(Int32, attempt, Attempt, attempt, Required)                                                                      \
    F(Int32, maxAttempts, MaxAttempts, max_attempts, Required)                                                         \
    F(Int32, remainingPenaltyTime, RemainingPenaltyTime, remaining_penalty_time, Optional)

// The card documents take subsets of id, shortName and uuid.
#define VANTOR_CARD_ID(F, req) F(String, id, Id, id, req)
#define VANTOR_CARD_SHORT_NAME(F, req) F(String, shortName, ShortName, short_name, req)
#define VANTOR_CARD_UUID(F, req) F(String, uuid, Uuid, uuid, req)
#define OAIRfidCardKnown_FIELDS(F)                                                                                     \
    VANTOR_CARD_ID(F, Required) VANTOR_CARD_SHORT_NAME(F, Required) VANTOR_CARD_UUID(F, Required)
#define OAIRfidCardLastRead_FIELDS(F) VANTOR_CARD_ID(F, Optional) VANTOR_CARD_UUID(F, Required)
#define OAIRfidCardNew_FIELDS(F) VANTOR_CARD_SHORT_NAME(F, Required) VANTOR_CARD_UUID(F, Required)
#define OAIRfidCardWrite_FIELDS(F) VANTOR_CARD_SHORT_NAME(F, Required) VANTOR_CARD_UUID(F, Required)
#define OAIPost_rfid_cards_200_response_FIELDS(F) VANTOR_CARD_ID(F, Required)
#define OAIRfidCardsReadingUpdate_FIELDS(F)                                                                            \
    F(Int32, progress, Progress, progress, Required)                                                                   \
    F(String, state, State, state, Required)

#define VANTOR_MODELS_ACCESS(M)                                                                                        \
    M(OAIPasswordChange)                                                                                               \
    M(OAIAuthenticationFail)                                                                                           \
    M(OAIRfidCardKnown)                                                                                                \
    M(OAIRfidCardLastRead)                                                                                             \
    M(OAIRfidCardNew)                                                                                                  \
    M(OAIRfidCardWrite)                                                                                                \
    M(OAIPost_rfid_cards_200_response)                                                                                 \
    M(OAIRfidCardsReadingUpdate)

namespace OpenAPI {
VANTOR_MODELS_ACCESS(VANTOR_MODEL)
} // namespace OpenAPI

VANTOR_MODELS_ACCESS(VANTOR_DECLARE_METATYPE)
