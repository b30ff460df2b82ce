// A render's input and output meters filtered together on the writer's thread (MeterPair)
// read exactly what each reads alone: the reader's calls and the writer's of their own
// lengths, the output lagging by a latency, through the ring's end several times, and an
// output that stops short (the input's rest measured alone at the end).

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
    constexpr double rate = 44100.0;
    constexpr int frames = 44100 * 8, latency = 61, readCalls = 16387, framesInFlight = 3 * readCalls + latency;
    const int writeCalls[] { 16384, 1, 6, 3, 1023 };

    for (const int shortBy : { 0, 1001 })
    {
        SCOPED_TRACE ("output short by " + std::to_string (shortBy));
        juce::AudioBuffer<float> in (2, frames), out (2, frames);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
            {
                in.setSample (ch, i, kdvtest::noise (ch, i) * (i < frames / 2 ? 1.1f : 0.05f));
                out.setSample (ch, i, 0.5f * in.getSample (ch, std::max (0, i - 3)));
            }
        in.setSample (0, 777, std::numeric_limits<float>::quiet_NaN());
        out.setSample (1, 4321, -std::numeric_limits<float>::infinity());

        LoudnessMeter aloneIn (LoudnessMeter::Side::input, 2, rate), aloneOut (LoudnessMeter::Side::output, 2, rate);
        LoudnessMeter pairedIn (LoudnessMeter::Side::input, 2, rate), pairedOut (LoudnessMeter::Side::output, 2, rate);
        render::MeterPair pair (pairedIn, pairedOut, framesInFlight, 8);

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
        for (int read = 0; read < frames;)
        {
            const int n = std::min (readCalls, frames - read);
            aloneIn.inputAudio (read, in, read, n);
            pair.readerSide().inputAudio (read, in, read, n);
            read += n;
            writeUpTo (std::min (frames - shortBy, read - latency)); // the output lags behind
        }
        writeUpTo (frames - shortBy);
        pair.finish();

        expectSameFigures (pairedIn, aloneIn);
        expectSameFigures (pairedOut, aloneOut);
    }
}

TEST (MeterPair, RefusesInputFurtherAheadThanItKeeps)
{
    LoudnessMeter in (LoudnessMeter::Side::input, 2, 48000.0), out (LoudnessMeter::Side::output, 2, 48000.0);
    render::MeterPair pair (in, out, 1000, 4);
    juce::AudioBuffer<float> audio (2, 1001);
    audio.clear();
    EXPECT_THROW (pair.readerSide().inputAudio (0, audio, 0, 1001), std::logic_error);
    pair.readerSide().inputAudio (0, audio, 0, 10);
    EXPECT_THROW (pair.writerSide().outputAudio (0, audio, 0, 11), std::logic_error) << "output before its input";
}
} // namespace
