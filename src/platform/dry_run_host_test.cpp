#include "platform/dry_run_host.h"
