#pragma once
// The diagnostic data source as the rest of the daemon holds it.

class icICanDiagnostic
{
public:
    virtual ~icICanDiagnostic() = default;
};
