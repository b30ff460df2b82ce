// Loads the built .vst3 bundle through JUCE's own VST3 hosting and checks what a DAW sees.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "BuiltPlugin.h"

#include <cmath>

namespace
{
using kdvtest::loadBuiltPlugin;
using kdvtest::parameterNamed;
using kdvtest::setNormalised;

// Runs one block of zeros, which is what carries parameter values set from the host side into the
// plug-in. The tests call it between setting parameters and reading state or sending audio. The
// block must not exceed the size the instance was prepared with.
void processSilence (juce::AudioPluginInstance& p, int numChannels, int block)
{
    juce::AudioBuffer<float> buffer (numChannels, block);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}
} // namespace

// A bundle that yields no description gives a default-constructed one here, so a failed scan shows
// up as mismatched fields instead of a crash.
TEST (HostedPlugin, FactoryDescribesThePlugIn)
{
    const auto& desc = kdvtest::builtPluginDescription();
    EXPECT_EQ (desc.pluginFormatName, "VST3");
    EXPECT_EQ (desc.name, "KDV Compressor");
    EXPECT_EQ (desc.manufacturerName, "Kadova");
    EXPECT_EQ (desc.version, "1.0.0");
    EXPECT_EQ (desc.category, "Fx|Dynamics");
    EXPECT_FALSE (desc.isInstrument);
    EXPECT_EQ (desc.numInputChannels, 2);
    EXPECT_EQ (desc.numOutputChannels, 2);
}

TEST (HostedPlugin, ParametersProgramsAndAnswers)
{
    auto p = loadBuiltPlugin();
    ASSERT_NE (p, nullptr);

    // Both lists are matched to the host's parameters by index, so the order is checked too, with
    // the host's Bypass last.
    const juce::StringArray expectedNames { "Threshold", "Ratio", "Attack", "Release", "Knee", "Make-up",
                                            "Auto make-up", "Mix", "Side-chain HPF", "Colour", "Output", "Bypass" };
    const juce::StringArray expectedTexts { "-18.0 dB", "3.0:1", "10 ms", "150 ms", "6.0 dB", "0.0 dB",
                                            "On", "100 %", "Off", "Clean", "0.0 dB", "Off" };

    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), expectedNames.size());

    for (int i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (expectedNames[i]);
        EXPECT_EQ (params[i]->getName (64), expectedNames[i]);
        // The instance is fresh and nothing has been set, so these texts pin the default values as
        // well as their formatting.
        EXPECT_EQ (params[i]->getText (params[i]->getValue(), 64).trim(), expectedTexts[i]);
    }

    // JUCE's VST3 client publishes a program list only for two or more programs: with our
    // single "Default" program (checked in-process) the host sees no program list at all,
    // and so no factory preset can leak into the host's program menu.
    EXPECT_EQ (p->getNumPrograms(), 0);
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_TRUE (p->hasEditor());
}

// The layouts are only queried, never applied. The 5.1 case has matching input and output, so its
// refusal comes from the channel set itself, unlike the two mixed cases.
TEST (HostedPlugin, AcceptsMonoAndStereoOnly)
{
    auto p = loadBuiltPlugin();
    ASSERT_NE (p, nullptr);

    using Set = juce::AudioChannelSet;
    auto layout = [] (const Set& in, const Set& out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    EXPECT_TRUE  (p->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE  (p->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (p->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
}

TEST (HostedPlugin, StateMovesBetweenInstances)
{
    auto a = loadBuiltPlugin();
    auto b = loadBuiltPlugin();
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    a->prepareToPlay (48000.0, 512);

    setNormalised (*a, "Threshold", 0.25f);
    setNormalised (*a, "Colour", 1.0f);
    setNormalised (*a, "Mix", 0.5f);
    // Without this block the three new values might not have reached the plug-in when its state is
    // saved.
    processSilence (*a, 2, 512);

    juce::MemoryBlock state;
    a->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    // b is neither prepared nor given audio, so the restored values must show on the host side
    // from this call alone.
    b->setStateInformation (state.getData(), (int) state.getSize());

    // Ratio was never changed: it checks that a parameter left at its default survives the
    // transfer too.
    for (auto* name : { "Threshold", "Colour", "Mix", "Ratio" })
    {
        SCOPED_TRACE (name);
        auto& pa = parameterNamed (*a, name);
        auto& pb = parameterNamed (*b, name);
        EXPECT_NEAR (pa.getValue(), pb.getValue(), 1.0e-6f);
        EXPECT_EQ (pa.getText (pa.getValue(), 64), pb.getText (pb.getValue(), 64));
    }
    // Comparing a with b would also pass if both had stayed at the default, so this checks that a
    // changed value really arrived.
    EXPECT_EQ (parameterNamed (*b, "Colour").getText (parameterNamed (*b, "Colour").getValue(), 64), "Tape");
}

// With Clean colour, ratio 1, mix 100 % and output 0 dB the plug-in is a pure delay of
// exactly the latency it reports, at every rate a host may run it at.
TEST (HostedPlugin, CleanUnityPathIsADelayOfTheReportedLatency)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const int block = 256;
        auto p = loadBuiltPlugin (rate, block);
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (rate, block);

        // Normalised 0 is the 1:1 end of the ratio. The other settings keep their defaults,
        // already Clean, 100 % and 0 dB.
        setNormalised (*p, "Ratio", 0.0f);
        processSilence (*p, 2, block);

        const int latency = p->getLatencySamples();
        EXPECT_GT (latency, 0);

        // The fixed seed repeats the same noise at every rate. Its peaks near 0.8, about -2 dBFS,
        // lie far above the -18 dB threshold, so any remaining gain change would show.
        juce::Random random (7);
        std::vector<float> input ((size_t) block * 8), output (input.size());
        for (auto& x : input)
            x = random.nextFloat() * 1.6f - 0.8f;

        juce::MidiBuffer midi;
        for (size_t start = 0; start < input.size(); start += (size_t) block)
        {
            juce::AudioBuffer<float> buffer (2, block);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input.data() + start, block);
            p->processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + block, output.begin() + (long) start);
        }

        // The last samples sent are still inside the delay when the stream ends, so the comparison
        // stops early: a latency of 40 would leave 2008 of the 2048 samples to compare. Equality
        // is exact, and the first mismatch ends the test.
        for (size_t i = 0; i + (size_t) latency < output.size(); ++i)
            ASSERT_EQ (output[i + (size_t) latency], input[i]) << "sample " << i;
    }
}

// Measured by peak, the sine is about 17 dB over the threshold. At 3:1 some 5.7 dB of that
// remains, a reduction of about 11 dB, so the 6 dB demanded below leaves a margin.
TEST (HostedPlugin, CompressesLoudAudio)
{
    auto p = loadBuiltPlugin();
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 512);
    // Automatic make-up is on by default and would raise the level again, hiding the reduction
    // measured here.
    setNormalised (*p, "Auto make-up", 0.0f);
    processSilence (*p, 2, 512);

    float inPeak = 0.0f, outPeak = 0.0f;
    juce::MidiBuffer midi;
    for (int b = 0; b < 40; ++b)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int i = 0; i < 512; ++i)
        {
            // The phase counts samples across blocks (block 1 starts at 512), so the sine has no
            // jumps at block edges.
            const auto x = 0.9f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (b * 512 + i) / 48000.0);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        // Taken before processing, because processBlock overwrites the buffer with its output.
        inPeak = std::max (inPeak, buffer.getMagnitude (0, 0, 512));
        p->processBlock (buffer, midi);
        // The first 30 blocks, 320 ms at 48 kHz, are left out so that the peak let through during
        // the attack does not count as the settled level.
        if (b >= 30)
            outPeak = std::max (outPeak, buffer.getMagnitude (0, 0, 512));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }

    // -18 dB threshold at 3:1: a -0.9 dBFS sine comes out several dB quieter.
    EXPECT_LT (juce::Decibels::gainToDecibels (outPeak), juce::Decibels::gainToDecibels (inPeak) - 6.0f);
}

int main (int argc, char** argv)
{
    // Lives for the whole of main, so JUCE's message system is up before the first bundle is
    // loaded and until the last test has ended.
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
