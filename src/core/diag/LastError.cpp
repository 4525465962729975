#include "core/diag/LastError.h"
