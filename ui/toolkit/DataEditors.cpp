#include "ui/toolkit/DataEditors.h"

#include "engine/data/EditorRegistry.h"
#include "engine/data/MultiChannelAudioBuffer.h"
#include "ui/toolkit/views/MultiChannelAudioBufferDisplay.h"

namespace norvo
{
void registerDataEditors()
{
    // A buffer that may only hold a single sample needs no mode buttons.
    EditorRegistry::registerEditor<MultiChannelAudioBuffer> ([] (ComplexDataUIBase* o) -> std::unique_ptr<ComplexDataUIBase::EditorBase> {
        auto* b = dynamic_cast<MultiChannelAudioBuffer*> (o);

        if (b != nullptr && b->getAvailableXYZProviders().isEmpty())
            return std::make_unique<MultiChannelAudioBufferDisplay>();

        return std::make_unique<XYZMultiChannelAudioBufferEditor>();
    });
}
} // namespace norvo
