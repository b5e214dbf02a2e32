/*
 * Declares the vehicle documents from one shared field table with two holes, one for the id entry
 * and one for the need of a name. Each class fills the holes its own way, and the list macro then
 * defines the classes inside the namespace and declares their metatypes outside it.
 */
#pragma once
// The vehicle list, the plugged vehicle and the answers to adding a vehicle and an image.
// Three separate classes share the vehicle's keys; every field is a text.

#include "vantor/models/ModelMacros.h"

// ID is a whole F entry or nothing at all; NAME is just the word Required or Optional.
#define VANTOR_VEHICLE(F, ID, NAME)                                                                                    \
    F(String, brand, Brand, brand, Optional)                                                                           \
    ID                                                                                                                 \
    F(String, imageUri, ImageUri, image_uri, Optional)                                                                 \
    F(String, model, Model, model, Optional)                                                                           \
    F(String, name, Name, name, NAME)

#define OAIVehicleRead_FIELDS(F) VANTOR_VEHICLE(F, F(String, id, Id, id, Required), Required)
// Nothing is required, so an empty body, as with no vehicle plugged, is valid but not set.
#define OAIPluggedVehicle_FIELDS(F) VANTOR_VEHICLE(F, F(String, id, Id, id, Optional), Optional)
// The ID argument is left empty, so an id in the body is ignored: {"id": "3", "name": "n"} is
// written back as {"name": "n"}.
#define OAIVehicleWrite_FIELDS(F) VANTOR_VEHICLE(F, , Required)
#define OAIPost_vehicle_list_vehicle_200_response_FIELDS(F) F(String, id, Id, id, Required)
#define OAIPost_vehicle_list_vehicles_images_200_response_FIELDS(F) F(String, uri, Uri, uri, Required)

#define VANTOR_MODELS_VEHICLES(M)                                                                                      \
    M(OAIVehicleRead)                                                                                                  \
    M(OAIVehicleWrite)                                                                                                 \
    M(OAIPluggedVehicle)                                                                                               \
    M(OAIPost_vehicle_list_vehicle_200_response)                                                                       \
    M(OAIPost_vehicle_list_vehicles_images_200_response)

namespace OpenAPI {
VANTOR_MODELS_VEHICLES(VANTOR_MODEL)
} // namespace OpenAPI

VANTOR_MODELS_VEHICLES(VANTOR_DECLARE_METATYPE)
