#include "portmon/PortContext.h"

void PortContext::UpdateStatus(const PrinterStatus& /*status*/) {}

void PortContext::ApplyStatusCodeCallback(PortContext* /*context*/) {}
