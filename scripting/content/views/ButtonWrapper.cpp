#include "scripting/content/ScriptComponentTypes.h"

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptButton::createComponentWrapper (ScriptContentComponent*, int)
{
    return nullptr;
}
} // namespace norvo
