#pragma once

#include "channels/text.h"
#include "runlife/raise_error.h"

namespace tarvolt {

// The code address of a call site as the report prints it: "SSSS:OOOO".
Text code_address(CallSite site);

// The bytes of the report for an error that no handler took.
Text default_report(const RunError& raised);

// The bytes of a failure raised before the run is under way.
Text startup_failure_text(ErrorCode code);

}  // namespace tarvolt
