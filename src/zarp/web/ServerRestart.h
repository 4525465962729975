// The routine with which the host web server lets itself be restarted after its port changed.
// The host registers it through WSIE_SetZARPServerRestartRoutine; the "/network" element calls it.
// A single pointer, stored and read without a lock.
#pragma once

#include "interface/VuzOvuInterface.h"

namespace ServerRestart
{

// Replaces the stored routine; a null routine clears it.
void SetRoutine(ZarpServerRestartRoutine routine) noexcept;

// Calls the stored routine, when there is one; its result, if any, is of no interest.
void Restart();

} // namespace ServerRestart
