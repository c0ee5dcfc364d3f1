#pragma once

#include "scripting/content/views/ScriptCreatedComponentWrapper.h"

namespace norvo::ScriptCreatedComponentWrappers
{
/** Shows a script's multi-page dialog as the component's backdrop, which opens, refreshes and
    closes the dialog when the component tells it to; a rebuilt view opens a dialog that is
    meant to be open again. Message thread. */
class MultipageDialogWrapper : public ScriptCreatedComponentWrapper
{
public:
    MultipageDialogWrapper (ScriptContentComponent* view, int componentIndex);

    void updateComponent() override {}
    using ScriptCreatedComponentWrapper::updateComponent;
};
} // namespace norvo::ScriptCreatedComponentWrappers
