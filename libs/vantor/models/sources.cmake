# The models' sources, relative to libs/vantor: the library and the fuzz target compile them.
set(VANTOR_MODELS_SOURCES
  models/src/OAIObject.cpp models/src/ModelEngine.cpp models/src/Conversions.cpp
  models/src/OAIHttpFileElement.cpp
  models/src/Enums.cpp models/src/SingleValue.cpp)
list(TRANSFORM VANTOR_MODELS_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/../)
