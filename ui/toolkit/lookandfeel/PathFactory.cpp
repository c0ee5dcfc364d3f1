/*
 * Turns named icon data into vector paths. A requested name is reduced to a slug and compared with
 * a fixed table; the matching bytes are parsed into a path and checked before they are handed
 * back. The same walk over the table records the names on offer, so the list of ids stays empty
 * until the first path is asked for.
 */
#include "ui/toolkit/lookandfeel/PathFactory.h"

#include "ui/toolkit/UrlSlug.h"
#include "ui/toolkit/lookandfeel/icons/IconData.h"

namespace norvo
{
juce::Path PathFactory::loadPath (const void* data, size_t size)
{
    juce::Path p;
    p.loadPathFromData (data, size);

    // A path with non-finite bounds is turned into an empty one, so callers have one kind of
    // failure to test for.
    const auto b = p.getBounds();

    if (! std::isfinite (b.getX()) || ! std::isfinite (b.getY()) || ! std::isfinite (b.getWidth()) || ! std::isfinite (b.getHeight()))
        p.clear();

    return p;
}

juce::Path ChainBarPathFactory::createPath (const juce::String& name)
{
    struct Icon
    {
        const char* name;
        const unsigned char* data;
        size_t size;
    };

    using namespace IconData;

    // "osc" shares the pitch icon.
    static const Icon icons[] = {
        { "midi", midi, midiSize },
        { "gain", gain, gainSize },
        { "pitch", pitch, pitchSize },
        { "fx", fx, fxSize },
        { "sample-start", sampleStart, sampleStartSize },
        { "group-fade", groupFade, groupFadeSize },
        { "speaker", speaker, speakerSize },
        { "fft", fft, fftSize },
        { "stereo", stereo, stereoSize },
        { "osc", pitch, pitchSize },
        { "cpu", cpu, cpuSize },
        { "master-effects", masterEffects, masterEffectsSize },
        { "script", script, scriptSize },
        { "polyphonic-effects", polyphonicEffects, polyphonicEffectsSize },
        { "voice-start-modulator", voiceStartModulator, voiceStartModulatorSize },
        { "time-variant-modulator", timeVariantModulator, timeVariantModulatorSize },
        { "envelope", envelope, envelopeSize },
    };

    const auto slug = createUrlSlug (name);
    juce::Path result;

    // Every name is offered on every call, so the list is complete after the first.
    for (const auto& icon : icons)
    {
        registeredIds.addIfNotAlreadyThere (icon.name);

        // The walk goes on after a match, since stopping here would leave the later names
        // unregistered. A slug that matches no row leaves the result empty.
        if (slug == icon.name)
            result = loadPath (icon.data, icon.size);
    }

    return result;
}
} // namespace norvo
