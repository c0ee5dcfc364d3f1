#pragma once

#include "engine/data/MultiChannelAudioBuffer.h"
#include "engine/resources/ResourceHost.h"
#include "engine/sampler/VexaMonolithInfo.h"

namespace norvo
{
/** Fills an audio-file slot with the samples of a sample map ("{XYZ::SampleMap}" and a pool
    reference): each sample is read whole into memory with its gain, pan, pitch, range and loop
    applied. Monolith maps read through their monolith index, the others from the sample folder. */
class XYZSampleMapProvider : public MultiChannelAudioBuffer::XYZProviderBase
{
public:
    XYZSampleMapProvider (ResourceHost& host, MultiChannelAudioBuffer::XYZPool::Ptr pool);
    ~XYZSampleMapProvider() override;

    /** Registers the sample-map and SFZ providers with the instance, for every audio-file buffer
        it makes; they load through its pools and share its XYZ sample pool. */
    static void registerWith (ResourceHost& host);

    juce::Identifier getId() const override;

    // The instance whose pools the provider loads from; its editor lists their sample maps.
    ResourceHost& getResourceHost() const noexcept { return host; }

    /** False, with the list untouched, for a map the pool does not know or monolith files that
        are missing. Throws a String naming a sample that cannot be read. */
    bool parse (const juce::String& referenceString, juce::Array<MultiChannelAudioBuffer::XYZItem>& items) override;
    MultiChannelAudioBuffer::DataProvider::Ptr getDataProvider() override { return currentDataProvider; }

    /** Appends one item per sample of the tree. Throws a String naming a sample that cannot be
        read, or a juce::Result when monolith files are missing. */
    void loadSampleMap (const juce::ValueTree& sampleMap, juce::Array<MultiChannelAudioBuffer::XYZItem>& items);

    /** Reads monolith samples by their name, within the sample's start and end. */
    class MonolithDataProvider : public MultiChannelAudioBuffer::DataProvider
    {
    public:
        MonolithDataProvider (VexaMonolithInfo::Ptr monolith, const juce::ValueTree& sampleMap);

        MultiChannelAudioBuffer::SampleReference::Ptr loadReference (const juce::String& sampleName) override;
        juce::File resolveFile (const juce::String&) override { return {}; }

    private:
        VexaMonolithInfo::Ptr monolith;
        juce::ValueTree sampleMap;
    };

    /** Reads sample files that a pool reference names, in the samples folder. */
    class FileBasedDataProvider : public MultiChannelAudioBuffer::DataProvider
    {
    public:
        explicit FileBasedDataProvider (ResourceHost& host);

        MultiChannelAudioBuffer::SampleReference::Ptr loadReference (const juce::String& referenceString) override;
        juce::File resolveFile (const juce::String& referenceString) override;

    private:
        ResourceHost& host;
        juce::AudioFormatManager formats;
    };

protected:
    ResourceHost& host;
    MultiChannelAudioBuffer::XYZPool::Ptr xyzPool;

private:
    VexaMonolithInfo::Ptr findMonolith (const juce::ValueTree& sampleMap);

    MultiChannelAudioBuffer::DataProvider::Ptr currentDataProvider;
};

/** Fills an audio-file slot with the samples of an SFZ file ("{XYZ::SFZ}" and its absolute path),
    converted like a sample map; sample paths are taken relative to the SFZ file's folder. */
class XYZSFZProvider : public XYZSampleMapProvider
{
public:
    using XYZSampleMapProvider::XYZSampleMapProvider;

    juce::Identifier getId() const override;

    /** False, with nothing loaded, for a path that is not absolute. Throws a String: "line N:
        message" for a file that does not parse, or the sample that cannot be read. */
    bool parse (const juce::String& referenceString, juce::Array<MultiChannelAudioBuffer::XYZItem>& items) override;
    MultiChannelAudioBuffer::DataProvider::Ptr getDataProvider() override { return sfzLoader; }

    /** Reads the samples of one SFZ file as audio. */
    class SFZFileLoader : public MultiChannelAudioBuffer::DataProvider
    {
    public:
        explicit SFZFileLoader (const juce::File& sfzFile);

        MultiChannelAudioBuffer::SampleReference::Ptr loadReference (const juce::String& referenceString) override;
        juce::File resolveFile (const juce::String& referenceString) override;

    private:
        juce::File sfzFile;
        juce::AudioFormatManager formats;
    };

private:
    MultiChannelAudioBuffer::DataProvider::Ptr sfzLoader;
};
} // namespace norvo
