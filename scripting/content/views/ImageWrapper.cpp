#include "scripting/content/ScriptImage.h"

namespace norvo
{
ScriptCreatedComponentWrapper* ScriptingApi::Content::ScriptImage::createComponentWrapper (ScriptContentComponent*, int)
{
    return nullptr;
}
} // namespace norvo
