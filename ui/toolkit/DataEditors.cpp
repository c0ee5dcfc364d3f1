#include "ui/toolkit/DataEditors.h"

#include "engine/data/EditorRegistry.h"
#include "engine/data/SliderPackData.h"
#include "ui/toolkit/dataeditors/SliderPack.h"
#include "ui/toolkit/dataeditors/TableEditor.h"

namespace norvo
{
void registerDataEditors()
{
    static bool registered = false;

    if (registered)
        return;

    registered = true;

    // Every table kind, the sound envelope tables among them, shows in the one table editor.
    EditorRegistry::registerEditor<Table> ([] (ComplexDataUIBase*) { return std::make_unique<TableEditor>(); });
    EditorRegistry::registerEditor<SliderPackData> ([] (ComplexDataUIBase*) { return std::make_unique<SliderPack>(); });
}
} // namespace norvo
