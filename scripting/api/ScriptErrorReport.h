#pragma once

// The report lives with the script objects' base, so that objects below this layer report too.
#include "norvoscript/ScriptErrorReport.h"
