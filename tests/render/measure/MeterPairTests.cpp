// A render's input and output meters filtered together on the writer's thread (MeterPair)
// read exactly what each reads alone: the reader's calls and the writer's of their own
// lengths, the output lagging by a latency, through the ring's end several times, and an
// output that stops short (the input's rest measured alone at the end); at one rate, and at
// two (a resampled output: more frames than the input, or fewer).

#include "HashNoise.h"
#include "measure/MeterPair.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using render::LoudnessMeter;

void expectSameFigures (const LoudnessMeter& got, const LoudnessMeter& expected)
{
    EXPECT_EQ (got.integratedLufs(), expected.integratedLufs());
    EXPECT_EQ (got.rangeLu(), expected.rangeLu());
    EXPECT_EQ (got.truePeakDbtp(), expected.truePeakDbtp());
    EXPECT_EQ (got.peakDbfs(), expected.peakDbfs());
    EXPECT_EQ (got.rmsDbfs(), expected.rmsDbfs());
}

TEST (MeterPair, ReadsWhatEachMeterReadsAlone)
{
    // The ring as small as the reader's lead allows at one rate (two calls and the latency,
    // and a little for rounding): at two rates the input may lag no further.
    constexpr int seconds = 8, latency = 61, readCalls = 16387, framesInFlight = 2 * readCalls + latency + 8;
    const int writeCalls[] { 16384, 1, 6, 3, 1023 };
    struct Rates
    {
        int in, out;
    };

    for (const auto rates : { Rates { 44100, 44100 }, Rates { 48000, 44100 }, Rates { 44100, 48000 } })
        for (const int shortBy : { 0, 1001 })
        {
            SCOPED_TRACE (std::to_string (rates.in) + " Hz in, " + std::to_string (rates.out) + " Hz out, output short by "
                          + std::to_string (shortBy));
            const int inFrames = rates.in * seconds, outFrames = rates.out * seconds;
            juce::AudioBuffer<float> in (2, inFrames), out (2, outFrames);
            for (int ch = 0; ch < 2; ++ch)
            {
                for (int i = 0; i < inFrames; ++i)
                    in.setSample (ch, i, kdvtest::noise (ch, i) * (i < inFrames / 2 ? 1.1f : 0.05f));
                for (int i = 0; i < outFrames; ++i)
                    out.setSample (ch, i, 0.5f * kdvtest::noise (ch + 2, i) * (i < outFrames / 3 ? 0.05f : 1.1f));
            }
            in.setSample (0, 777, std::numeric_limits<float>::quiet_NaN());
            out.setSample (1, 4321, -std::numeric_limits<float>::infinity());

            LoudnessMeter aloneIn (LoudnessMeter::Side::input, 2, rates.in), aloneOut (LoudnessMeter::Side::output, 2, rates.out);
            LoudnessMeter pairedIn (LoudnessMeter::Side::input, 2, rates.in), pairedOut (LoudnessMeter::Side::output, 2, rates.out);
            render::MeterPair pair (pairedIn, pairedOut, framesInFlight, 8, rates.in, rates.out);

            int written = 0, k = 0;
            const auto writeUpTo = [&] (int end)
            {
                while (written < end)
                {
                    const int n = std::min (writeCalls[k++ % (int) std::size (writeCalls)], end - written);
                    aloneOut.outputAudio (written, out, written, n);
                    pair.writerSide().outputAudio (written, out, written, n);
                    written += n;
                }
            };
            for (int read = 0; read < inFrames;)
            {
                const int n = std::min (readCalls, inFrames - read);
                aloneIn.inputAudio (read, in, read, n);
                pair.readerSide().inputAudio (read, in, read, n);
                read += n;
                // The output lags behind, in time.
                writeUpTo (std::min (outFrames - shortBy, (int) ((juce::int64) (read - latency) * rates.out / rates.in)));
            }
            writeUpTo (outFrames - shortBy);
            pair.finish();

            expectSameFigures (pairedIn, aloneIn);
            expectSameFigures (pairedOut, aloneOut);
        }
}

TEST (MeterPair, RefusesInputFurtherAheadThanItKeeps)
{
    LoudnessMeter in (LoudnessMeter::Side::input, 2, 48000.0), out (LoudnessMeter::Side::output, 2, 48000.0);
    render::MeterPair pair (in, out, 1000, 4, 48000.0, 48000.0);
    juce::AudioBuffer<float> audio (2, 1001);
    audio.clear();
    EXPECT_THROW (pair.readerSide().inputAudio (0, audio, 0, 1001), std::logic_error);
    pair.readerSide().inputAudio (0, audio, 0, 10);
    EXPECT_THROW (pair.writerSide().outputAudio (0, audio, 0, 11), std::logic_error) << "output before its input";
}
} // namespace
