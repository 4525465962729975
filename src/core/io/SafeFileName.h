// Names that come from outside (a job's document name, a user's text) become one plain file name
// inside the folder they are joined to, so that nobody can write elsewhere with the spooler's
// rights.
#pragma once

#include "core/strings/OString.h"

// Replaces every separator and every character that Windows refuses in a name (< > : " / \ | * ?
// and the control characters) by '_'. A name that Windows would open as a device (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9 and their superscript forms, in any case and with any extension) gets a
// leading '_', and a name made of dots alone has each dot replaced, so that neither names a
// device or a folder.
OString MakeSafeFileName(const OString& name);
