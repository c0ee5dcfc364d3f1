#include "scripting/content/views/ScriptContentComponent.h"
