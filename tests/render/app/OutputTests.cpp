// What a successful run leaves behind: the demo, the summary, the pictures, the listings,
// and an interrupted run that leaves nothing.

#include "RenderToolFixture.h"

#include "input/DemoSignal.h"
#include "loudness/Decibels.h"
#include "measure/LevelTrace.h"
#include "pictures/PlotDrawer.h"

#include <cmath>

namespace
{
// Power is averaged over the frames of all channels together, so 10 log10 of the mean square is
// the RMS level: a full-scale sine gives about -3 dB. The span must lie inside the buffer and hold
// at least one frame; pure silence gives minus infinity.
double rmsDb (const juce::AudioBuffer<float>& audio, double fromSeconds, double toSeconds, double rate)
{
    // Seconds become frame indexes by truncation, and end is exclusive: 0.5 s at 48 kHz is frame
    // 24000.
    const auto start = (int) (fromSeconds * rate), end = (int) (toSeconds * rate);
    double sum = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = start; i < end; ++i)
            sum += (double) audio.getSample (ch, i) * audio.getSample (ch, i);
    return 10.0 * std::log10 (sum / ((end - start) * audio.getNumChannels()));
}

TEST_F (RenderToolTest, DemoIsDeterministicThirtySecondsWithSectionsAboutTwentyDecibelsApart)
{
    // Neutral settings give the demo itself.
    const juce::StringArray neutral { "--set", "ratio=1", "--set", "auto=off", "--float", "--quiet" };
    auto first = neutral, second = neutral;
    // Each insert goes to the front, so the output name goes in first and --demo then lands ahead
    // of it: --demo demo1.wav --set ...
    first.insert (0, "demo1.wav");
    second.insert (0, "demo2.wav");
    first.insert (0, "--demo");
    second.insert (0, "--demo");
    // Only the second run gets a block size, so equal bytes show that neither a repeat nor --block
    // 100 changes the result.
    second.addArray ({ "--block", "100" });

    ASSERT_EQ (render (first).exitCode, 0);
    ASSERT_EQ (render (second).exitCode, 0);

    juce::MemoryBlock a, b;
    file ("demo1.wav").loadFileAsData (a);
    file ("demo2.wav").loadFileAsData (b);
    EXPECT_TRUE (a == b) << "two demo renders differ";

    const auto demo = readAudio (file ("demo1.wav"));
    ASSERT_TRUE (demo.ok);
    EXPECT_EQ (demo.sampleRate, 48000.0);
    EXPECT_EQ (demo.samples.getNumChannels(), 2);
    EXPECT_EQ (demo.samples.getNumSamples(), 30 * 48000);

    const auto peak = demo.samples.getMagnitude (0, demo.samples.getNumSamples());
    EXPECT_GT (peak, 0.5f);
    EXPECT_LT (peak, 1.0f);

    // Quiet, loud, quiet, loud: each change about 20 dB (section edges left out).
    const double s = render::DemoReader::sectionSeconds;
    double level[4];
    // Half a second is trimmed from both ends of a section, which keeps the change of level out of
    // its average.
    for (int i = 0; i < 4; ++i)
        level[i] = rmsDb (demo.samples, i * s + 0.5, (i + 1) * s - 0.5, 48000.0);

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        // The sign of the step alternates, so only its size is compared; the two checks after the
        // loop say which way the first and third steps go.
        EXPECT_NEAR (std::abs (level[i + 1] - level[i]), 20.0, 3.0);
    }
    EXPECT_GT (level[1], level[0]);
    EXPECT_GT (level[3], level[2]);
}

TEST_F (RenderToolTest, SummaryReportsLevelsAndGainReductionOfTheRender)
{
    // One second at -30 dBFS, then one at -6 dBFS.
    writeWav (file ("steps.wav"), 1, 48000.0, 96000, [] (int, int i)
    {
        // These are 10^(-30/20) and 10^(-6/20), the peak amplitudes of the two sines.
        const float amplitude = i < 48000 ? 0.0316228f : 0.5011872f;
        return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0);
    });

    // Peak catcher: threshold -10 dB, ratio 10, auto make-up off.
    const auto run = render ({ "steps.wav", "out.wav", "--preset", "Peak catcher" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    EXPECT_NEAR (summaryNumber (run.out, "input", "peak"), -6.0, 0.1) << run.out;
    const auto outPeak = summaryNumber (run.out, "output", "peak");
    const auto maxReduction = summaryNumber (run.out, "reduction", "max");
    const auto meanReduction = summaryNumber (run.out, "reduction", "mean");

    // 4 dB over a -10 dB threshold at 10:1 (2 dB knee) asks for about 3.6 dB of reduction.
    EXPECT_NEAR (maxReduction, 3.6, 0.6) << run.out;
    // The quiet second lies below the threshold. Averaged over the whole file, 3.6 dB for half the
    // time would give about 1.8, so a mean above 2 shows that only the time spent reducing is
    // counted.
    EXPECT_GT (meanReduction, 2.0) << run.out;
    EXPECT_LE (meanReduction, maxReduction);
    EXPECT_TRUE (run.out.contains ("50% of the time")) << run.out;

    // The file agrees: once the attack has acted, the loud part comes out 3.6 dB down.
    const auto out = readAudio (file ("out.wav"));
    ASSERT_TRUE (out.ok);
    // Measuring starts 4800 frames (100 ms) after the step and runs to the last frame, 52800 +
    // 43200 = 96000. The expected level is -6 - 3.6 = -9.6 dB.
    const auto steadyDb = render::toDb (out.samples.getMagnitude (48000 + 4800, 43200));
    EXPECT_NEAR (steadyDb, -9.6, 0.4);
    // The reported peak also covers the attack, before the gain has come down, so it may exceed
    // the steady level but not fall below it; 0.05 allows for rounding in the printed figure.
    EXPECT_GE (outPeak + 0.05, steadyDb);
}

TEST_F (RenderToolTest, PlotAndSnapshotAreWrittenAsPictures)
{
    // The folder has to exist beforehand, because kdv-render creates only --out-dir.
    ASSERT_TRUE (file ("pics").createDirectory());
    const auto run = render ({ "--demo", "demo.wav", "--preset", "Drum bus: glue", "--plot", "pics/plot.png", "--snapshot", "pics/editor.png" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.out.contains ("pics/plot.png") && run.out.contains ("pics/editor.png")) << run.out;

    const auto plot = juce::ImageFileFormat::loadFrom (file ("pics/plot.png"));
    const auto editor = juce::ImageFileFormat::loadFrom (file ("pics/editor.png"));
    ASSERT_TRUE (plot.isValid() && editor.isValid());
    EXPECT_EQ (plot.getWidth(), 1400);
    EXPECT_EQ (plot.getHeight(), 820);
    EXPECT_EQ (editor.getWidth(), 900);
    EXPECT_EQ (editor.getHeight(), 470);

    // The editor alone, without a render.
    const auto alone = render ({ "--snapshot", "alone.png", "--preset", "Bass: warm DI", "--quiet" });
    ASSERT_EQ (alone.exitCode, 0) << alone.err;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file ("alone.png")).isValid());
    EXPECT_TRUE (leftovers().isEmpty());
}

TEST (RenderPlot, GainReductionIsDrawnWhereItHappened)
{
    // Ten seconds: 8 dB of reduction in the first half only.
    const double rate = 1000.0;
    render::LevelTrace trace (10000, rate);
    juce::AudioBuffer<float> audio (1, 10000);
    audio.clear();
    for (int i = 0; i < 10000; ++i)
        audio.setSample (0, i, 0.25f * (float) std::sin (0.3 * i));

    trace.inputAudio (0, audio, 0, 10000);
    trace.outputAudio (0, audio, 0, 10000);
    // Input and output audio are identical and both blocks share the last argument, so the two
    // halves differ only in the gain passed here: -8 dB for frames 0 to 4999, then 0 dB.
    trace.blockProcessed (0, 5000, -8.0f, -12.0f);
    trace.blockProcessed (5000, 5000, 0.0f, -12.0f);

    const auto image = render::drawPlot (trace, { "title", "subtitle" });

    // Reddish pixels just under the 0 dB line of the gain reduction panel (the lowest one).
    const auto reddish = [&image] (float xFraction)
    {
        int count = 0;
        // The fraction is mapped between the plot's side margins: in an image 1400 wide, 0.25 is
        // column 92 + 320 = 412, about 2.5 s into the trace.
        const int x = (int) (92 + xFraction * (image.getWidth() - 120));
        // Scanning only the lower half, less the bottom 60 rows, keeps the panels above out of the
        // count.
        for (int y = image.getHeight() / 2; y < image.getHeight() - 60; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getRed() > 150 && c.getGreen() < 110 && c.getBlue() < 110)
                ++count;
        }
        return count;
    };

    EXPECT_GT (reddish (0.25f), 40);
    EXPECT_EQ (reddish (0.75f), 0);
}

TEST_F (RenderToolTest, ListsPresetsByCategoryAndParametersWithRanges)
{
    const auto presets = render ({ "--list-presets" });
    ASSERT_EQ (presets.exitCode, 0);
    // The trailing newline is trimmed because it would yield an empty last line, which the loop
    // below would count as a category.
    const auto lines = juce::StringArray::fromLines (presets.out.trimEnd());
    int categories = 0, names = 0;
    for (const auto& line : lines)
        (line.startsWith (" ") ? names : categories)++;
    EXPECT_EQ (categories, 6);
    EXPECT_EQ (names, 21);
    EXPECT_TRUE (presets.out.contains ("Drums\n  Drum bus: glue\n"));

    const auto params = render ({ "--list-params" });
    ASSERT_EQ (params.exitCode, 0);
    for (const auto* expected : { "cp_threshold", "Threshold", "-48.0 dB to 0.0 dB", "-18.0 dB", "cp_output", "Side-chain HPF",
                                  "Clean, Warm, Tape", "1.0:1 to 20.0:1" })
        EXPECT_TRUE (params.out.contains (expected)) << expected;
    EXPECT_EQ (juce::StringArray::fromLines (params.out.trimEnd()).size(), 12); // header and eleven parameters
}

TEST_F (RenderToolTest, InterruptedRenderLeavesNoOutput)
{
    // An earlier file under the output's name shows whether the interrupted run touched it;
    // --overwrite is then needed to get past the refusal.
    file ("out.wav").replaceWithText ("previous render");

    // Interrupted (SIGINT, as Ctrl-C) from inside the run, as it first writes its output.
    const auto pid = start ({ "--demo", "out.wav", "--overwrite", "--quiet" }, interruptAtWritesInto (1));
    ASSERT_GT (pid, 0);

    const auto run = wait (pid);
    // Without this check, an interrupt that came before any output was written would also satisfy
    // the checks below.
    EXPECT_EQ (partialFilesWrittenBeforeTheInterrupt().size(), 1) << "the render was not interrupted while writing";
    // 130 is 128 plus SIGINT's number, 2, the shell's convention for a command ended by Ctrl-C.
    EXPECT_EQ (run.exitCode, 130);
    EXPECT_EQ (run.errLines().size(), 1) << run.err;
    EXPECT_TRUE (run.err.contains ("interrupted")) << run.err;
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "previous render");
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ").toStdString();
}

} // namespace
