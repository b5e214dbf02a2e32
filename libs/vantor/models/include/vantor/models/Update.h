/*
 * Declares the update, certificate and configuration transfer documents as field tables, from
 * which macros build the classes. Each F entry gives a field's kind, its JSON key, the stem of its
 * accessors, the stem of its flags and whether a valid document needs it. The list macro near the
 * end names the classes and is expanded twice, once to define them and once to declare their
 * metatypes. A new class therefore needs both a table and a place in that list.
 */
#pragma once
// Software update, certificate chains and configuration transfer. Nested documents come
// before the documents that hold them.

#include "vantor/models/ModelMacros.h"

// Only version decides validity: a body with just a changelog is set but not valid, one with just
// a version is both.
#define OAIUpdateInfo_availableUpdate_FIELDS(F)                                                                        \
    F(String, changelog, Changelog, changelog, Optional)                                                               \
    F(String, version, Version, version, Required)
// dateTime is optional, so a text that is no date-time is dropped and not written back, while the
// document stays valid if version was read.
#define OAIUpdateInfo_lastUpdate_FIELDS(F)                                                                             \
    F(String, changelog, Changelog, changelog, Optional)                                                               \
    F(DateTime, dateTime, DateTime, date_time, Optional)                                                               \
    F(String, version, Version, version, Required)
// runningUpdate has the same class as availableUpdate. With every field optional, an empty body is
// valid but not set, and a nested update without its version does not make this document invalid.
#define OAIUpdateInfo_FIELDS(F)                                                                                        \
    F(Model(OAIUpdateInfo_availableUpdate), availableUpdate, AvailableUpdate, available_update, Optional)              \
    F(Model(OAIUpdateInfo_lastUpdate), lastUpdate, LastUpdate, last_update, Optional)                                  \
    F(Model(OAIUpdateInfo_availableUpdate), runningUpdate, RunningUpdate, running_update, Optional)
// progress takes whole numbers: 42 is read, 42.5 and "42" are refused. state is free text, so any
// word is accepted here.
#define OAIUpdateProgress_FIELDS(F)                                                                                    \
    F(Int32, progress, Progress, progress, Optional)                                                                   \
    F(String, state, State, state, Required)                                                                           \
    F(String, updateSource, UpdateSource, update_source, Optional)

// An empty decoded text still counts as read; a null, a list or an object does not.
#define OAICertificate_FIELDS(F) F(String, decoded, Decoded, decoded, Required)
// Keys are matched exactly, so rootCA and subCAs keep their capitals in the JSON while the
// accessors and flags use RootCa and root_ca.
#define OAIContextCertificates_FIELDS(F)                                                                               \
    F(Model(OAICertificate), leaf, Leaf, leaf, Optional)                                                               \
    F(Model(OAICertificate), rootCA, RootCa, root_ca, Optional)                                                        \
    F(ModelList(OAICertificate), subCAs, SubCas, sub_cas, Optional)
// One context class serves every use of certificates. All contexts are optional, so a body naming
// only webServer is valid.
#define OAICertificates_FIELDS(F)                                                                                      \
    F(Model(OAIContextCertificates), device, Device, device, Optional)                                                 \
    F(Model(OAIContextCertificates), ocpp, Ocpp, ocpp, Optional)                                                       \
    F(Model(OAIContextCertificates), plugNChargePrivateEnvironment, PlugNChargePrivateEnvironment,                     \
      plug_n_charge_private_environment, Optional)                                                                     \
    F(Model(OAIContextCertificates), plugNChargePublicEnvironment, PlugNChargePublicEnvironment,                       \
      plug_n_charge_public_environment, Optional)                                                                      \
    F(Model(OAIContextCertificates), webServer, WebServer, web_server, Optional)

#define OAIEncryptionPassword_FIELDS(F) F(String, encryptionPassword, EncryptionPassword, encryption_password, Required)
// Required, unlike the time in the last update: an unreadable date-time here makes the whole
// document invalid.
#define OAILastImport_FIELDS(F) F(DateTime, lastImport, LastImport, last_import, Required)

// The order here is the order of definition: OAICertificate, then OAIContextCertificates, which
// holds it, then OAICertificates, which holds that.
#define VANTOR_MODELS_UPDATE(M)                                                                                        \
    M(OAIUpdateInfo_availableUpdate)                                                                                   \
    M(OAIUpdateInfo_lastUpdate)                                                                                        \
    M(OAIUpdateInfo)                                                                                                   \
    M(OAIUpdateProgress)                                                                                               \
    M(OAICertificate)                                                                                                  \
    M(OAIContextCertificates)                                                                                          \
    M(OAICertificates)                                                                                                 \
    M(OAIEncryptionPassword)                                                                                           \
    M(OAILastImport)

namespace OpenAPI {
VANTOR_MODELS_UPDATE(VANTOR_MODEL)
} // namespace OpenAPI

// Metatype declarations specialise a Qt template, which must happen at global scope, hence after
// the namespace is closed.
VANTOR_MODELS_UPDATE(VANTOR_DECLARE_METATYPE)
