#pragma once

#include "norvoscript/dsp/DspBaseObject.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Modules for the DSP tests, built into the test executable and into a module library.
namespace norvo::test
{
/** Holds nothing: answers no parameters, no text and no constants. */
class EmptyModule : public DspBaseObject
{
public:
    void prepareToPlay (double, int) override {}
    void processBlock (float**, int, int) override {}
    int getNumParameters() const override { return 0; }
    float getParameter (int) const override { return 0.0f; }
    void setParameter (int, float) override {}
    const char* getStringParameter (int, size_t& length) override
    {
        length = 0;
        return nullptr;
    }
    void setStringParameter (int, const char*, size_t) override {}
    int getNumConstants() const override { return 0; }
    void getConstantId (int, char*, int& size) const override { size = 0; }
    bool getConstant (int, float&) override { return false; }
    bool getConstant (int, int&) override { return false; }
    bool getConstant (int, char*, size_t&) override { return false; }
    bool getConstant (int, float*&, int&) override { return false; }
};

/** Multiplies every channel by its one parameter "Gain". It keeps a copy of the first channel's
    input (the buffer constant "Input", one block long), a text parameter, and constants of every
    kind: "Gain" (int 0, the parameter's number), a nameless int, "MaxGain" (float 4), one that
    answers no kind, "Unit" (text "dB"), "Input" (buffer). */
class GainModule : public EmptyModule
{
public:
    void prepareToPlay (double, int samplesPerBlock) override
    {
        input.assign ((size_t) samplesPerBlock, 0.0f);
        ++numPrepareCalls;
    }

    void processBlock (float** data, int numChannels, int numSamples) override
    {
        std::copy_n (data[0], std::min ((size_t) numSamples, input.size()), input.begin());

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                data[c][i] *= gain;
    }

    int getNumParameters() const override { return 1; }
    float getParameter (int index) const override { return index == 0 ? gain : -1.0f; }

    void setParameter (int index, float newValue) override
    {
        if (index == 0)
            gain = newValue;
    }

    const char* getStringParameter (int, size_t& length) override
    {
        length = label.size();
        return label.data();
    }

    void setStringParameter (int, const char* text, size_t length) override { label.assign (text, length); }

    int getNumConstants() const override { return 6; }

    void getConstantId (int index, char* name, int& size) const override
    {
        static const char* const names[] = { "Gain", "", "MaxGain", "Nothing", "Unit", "Input" };
        size = (int) std::strlen (names[index]);
        std::memcpy (name, names[index], (size_t) size);
    }

    bool getConstant (int index, int& value) override
    {
        if (index != 0 && index != 1)
            return false;

        value = index == 0 ? 0 : 99;
        return true;
    }

    bool getConstant (int index, float& value) override
    {
        value = 4.0f;
        return index == 2;
    }

    bool getConstant (int index, char* text, size_t& size) override
    {
        if (index != 4)
            return false;

        size = 2;
        std::memcpy (text, "dB", 2);
        return true;
    }

    bool getConstant (int index, float*& data, int& size) override
    {
        if (index != 5)
            return false;

        data = input.empty() ? nullptr : input.data();
        size = (int) input.size();
        return true;
    }

    float gain = 1.0f;
    int numPrepareCalls = 0;
    std::vector<float> input;
    std::string label;
};

/** 65 int constants "C0" to "C64", holding their own numbers. */
class ManyConstantsModule : public EmptyModule
{
public:
    using EmptyModule::getConstant;

    int getNumConstants() const override { return 65; }

    void getConstantId (int index, char* name, int& size) const override
    {
        const auto text = "C" + std::to_string (index);
        size = (int) text.size();
        std::memcpy (name, text.data(), text.size());
    }

    bool getConstant (int index, int& value) override
    {
        value = index;
        return true;
    }
};
} // namespace norvo::test
