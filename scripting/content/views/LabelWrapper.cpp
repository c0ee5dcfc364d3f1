#include "scripting/content/ScriptComponentTypes.h"

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptLabel::createComponentWrapper (ScriptContentComponent*, int)
{
    return nullptr;
}
} // namespace norvo
