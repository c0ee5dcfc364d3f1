#include "scripting/content/ScriptComponentTypes.h"

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptSlider::createComponentWrapper (ScriptContentComponent*, int)
{
    return nullptr;
}
} // namespace norvo
