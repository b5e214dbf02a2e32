#pragma once
// Trouble-code classes of the framework: each enumeration names the codes of one class, so a
// daemon can ask by class name whether a code belongs to it (QMetaEnum::valueToKey). A code
// may be in no class. C2A and ESA hold the codes that turn the red LED on.

#include <QObject>

class DTCCodes
{
    Q_GADGET
public:
    // Safety-relevant faults of the charging hardware.
    enum C2ADiagnosticCode {
        PwrRcdFault = 0x100100,
        PwrRelayWelded = 0x100000,
        PwrGroundMonitor = 0x10010C,
    };
    Q_ENUM(C2ADiagnosticCode)

    // Loss of the internal links between the boards.
    enum ESADiagnosticCode {
        IcanNoCommunication = 0xC00201,
        IcanBusOff = 0xD20001,
        M4IpcLost = 0xD1210A,
    };
    Q_ENUM(ESADiagnosticCode)

    // Temperature and derating.
    enum FAHDiagnosticCode {
        BoardOverTemperature = 0x100028,
        BoardTemperatureSensor = 0x100027,
    };
    Q_ENUM(FAHDiagnosticCode)

    // Configuration and production data.
    enum ROPDiagnosticCode {
        EepromItemsMissing = 0x300001,
        FactoryDataInvalid = 0x300003,
    };
    Q_ENUM(ROPDiagnosticCode)

    // Connectivity of the station.
    enum TONDiagnosticCode {
        BackendUnreachable = 0x401023,
        MeterUnreachable = 0x401024,
    };
    Q_ENUM(TONDiagnosticCode)

    // Supply and grid.
    enum UHNDiagnosticCode {
        GridUndervoltage = 0xE10223,
        GridOvervoltage = 0x500000,
    };
    Q_ENUM(UHNDiagnosticCode)
};
