#include "scripting/content/ScriptComponentTypes.h"

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptComboBox::createComponentWrapper (ScriptContentComponent*, int)
{
    return nullptr;
}
} // namespace norvo
