#include "scripting/content/views/ScriptCreatedComponentWrapper.h"
