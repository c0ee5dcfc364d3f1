#pragma once

#include "engine/modules/render/AudioRendererBase.h"
#include "norvoscript/WeakCallbackHolder.h"

namespace norvo
{
/** The offline render a script starts with Engine.renderAudio: its reports go to the script's
    function as { channels, finished, progress } on the scripting thread. */
class AudioRenderer : public AudioRendererBase
{
public:
    AudioRenderer (MainController& mc, Processor* owner, NorvoJavascriptEngine* engine, const juce::var& callback);

    /** Stops the thread before the callback goes, so no report meets a half-destroyed renderer. */
    ~AudioRenderer() override;

private:
    // Render thread.
    void callUpdateCallback (bool isFinished, double progress) override;

    WeakCallbackHolder finishCallback;
};
} // namespace norvo
