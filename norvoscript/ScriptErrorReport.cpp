#include "norvoscript/ScriptErrorReport.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/processors/Processor.h"

namespace norvo
{
void reportScriptError (const Processor* source, const juce::String& text)
{
    auto* mc = source != nullptr ? const_cast<Processor*> (source)->getMainController() : nullptr;

    if (mc == nullptr)
        return;

    if (mc->getKillStateHandler().isAudioOrExportThread())
        return;

    mc->postConsoleMessage (text, ProcessorModelHost::ConsoleLevel::Normal, source);
}
} // namespace norvo
