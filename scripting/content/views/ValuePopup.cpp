#include "scripting/content/views/ValuePopup.h"
