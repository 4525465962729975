#include "portmon/connection/Connection_Generic.h"

uint32_t Connection_Generic::GetStatus(uint32_t requested)
{
    // Such a port never says whether the printer is there; it only admits that it cannot.
    return requested & ConnectionStatus::NoStatus;
}
