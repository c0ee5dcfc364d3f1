#include "norvoscript/ScriptErrorReport.h"

#include "engine/core/controller/MainController.h"
#include "engine/core/processors/Processor.h"

namespace norvo
{
void reportScriptError (const Processor* source, const juce::String& text)
{
    auto* mc = source != nullptr ? const_cast<Processor*> (source)->getMainController() : nullptr;

    if (mc == nullptr || isAudioOrExportThread (mc))
        return;

    mc->postConsoleMessage (text, ProcessorModelHost::ConsoleLevel::Normal, source);
}
} // namespace norvo
