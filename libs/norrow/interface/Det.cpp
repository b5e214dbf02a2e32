// The development-error hook. Kept in a file of its own: every report then goes through the
// dynamic linker, so a build or a test can interpose its own definition.

#include "norrow/Exi.h"

extern "C" Exi_ReturnType Det_ReportError(uint16_t moduleId, uint8_t instanceId, uint8_t apiId, uint8_t errorId)
{
    (void)moduleId;
    (void)instanceId;
    (void)apiId;
    (void)errorId;
    return 0;
}
