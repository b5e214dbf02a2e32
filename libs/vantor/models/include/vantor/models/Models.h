#pragma once
// Every document class of the REST API, and the lists of them.

#include "vantor/models/Enums.h"
#include "vantor/models/OAIHttpFileElement.h"
#include "vantor/models/SingleValue.h"

#define VANTOR_ALL_MODELS(M) VANTOR_MODELS_SINGLE_VALUE(M)
