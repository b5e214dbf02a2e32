#pragma once
// The official schemas of the CSMS's requests, compiled in from schemas/ (generated table).

namespace ocpp2 {

struct CompiledSchema
{
    const char* action;
    const char* text;
};

extern const CompiledSchema kCompiledSchemas[];
extern const int kCompiledSchemaCount;

} // namespace ocpp2
