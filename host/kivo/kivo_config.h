// Inside the stand-in loader: its configuration service, for GetInterface.
#pragma once

#include "kivo/kivo.h"

KivoConfig* KivoStubConfigService();
// Forgets the recorded calls of the service; its configurations stay.
void KivoStubForgetConfigCalls();
