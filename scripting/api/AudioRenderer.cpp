/*
 * Passes an offline render's progress to a script function. For each update the render thread
 * packs the channel buffers, finished flag and progress into one object and hands it to the
 * callback holder that the constructor set up.
 */
#include "scripting/api/AudioRenderer.h"

#include "engine/core/controller/KillStateHandler.h"
#include "engine/core/controller/MainController.h"
#include "scripting/api/ScriptingApiKeys.h"

namespace norvo
{
AudioRenderer::AudioRenderer (MainController& mc, Processor* owner, NorvoJavascriptEngine* engine, const juce::var& callback)
    : AudioRendererBase (mc),
      finishCallback (owner, engine, callback, 1)
{
    finishCallback.markHighPriority();
    finishCallback.keepCountedReference();
}

AudioRenderer::~AudioRenderer()
{
    // Done here and not left to the base class, whose destructor runs after finishCallback is
    // destroyed and the override of callUpdateCallback is out of reach.
    stopThreadWithoutKilling (*this, 1000);
}

void AudioRenderer::callUpdateCallback (bool isFinished, double progress)
{
    if (finishCallback.isEmpty())
        return;

    namespace K = ScriptingApiKeys::RenderAudio;

    juce::Array<juce::var> channels;

    for (auto& b : getChannelBuffers())
        channels.add (juce::var (b.get()));

    auto* report = new juce::DynamicObject();
    report->setProperty (K::channels, channels);
    report->setProperty (K::finished, isFinished);
    report->setProperty (K::progress, progress);

    // The task pool drops what an audio thread hands it, and the render thread counts as one.
    auto& ksh = getMainController()->getKillStateHandler();
    ksh.setExportThreadReporting (true);
    finishCallback.callWithSingleArgument (juce::var (report));
    ksh.setExportThreadReporting (false);
}
} // namespace norvo
