#pragma once
// A record field that is either unset or holds one value, with its getter (the type's
// zero when unset), setter and presence test named after the field.

#include <optional>

#define VAS_RECORD_FIELD(Type, Name)                                                                               \
public:                                                                                                            \
    Type get##Name() const { return m_##Name.value_or(Type{}); }                                                   \
    void set##Name(const Type& value) { m_##Name = value; }                                                        \
    bool has##Name() const { return m_##Name.has_value(); }                                                        \
                                                                                                                   \
private:                                                                                                           \
    std::optional<Type> m_##Name;
