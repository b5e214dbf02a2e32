# Sources of the codec, shared by the library and the fuzz target.
set(NORROW_CODEC_SOURCES
  bitstream/BitStream.cpp bitstream/Deviation.cpp
  grammar/Engine.cpp
  interface/Interface.cpp interface/Det.cpp
  sap/SapSchema.cpp
  xmldsig/XmlSigSchema.cpp
  iso/IsoSchema.cpp)
