// Clipping is never silent: a 24-bit output that clipped says how many samples in every
// mode (summary, batch table, JSON, --quiet), with one warning line on stderr; --float keeps
// the peaks and the warning says so; --fail-on-clip turns a clip into exit status 3.

#include "RenderToolFixture.h"

#include <cmath>

namespace
{
// Measures once per test how many samples a known gain pushes past full scale, then holds the
// tool's own reports to that number. SetUp writes a loud and a quiet input, renders the loud one
// to float and counts in the file itself, so the expected figure does not come from the tool's
// report. The tests render the same input through renderLoud, whose settings must stay those of
// the SetUp render, and compare stderr, stdout, JSON and exit status with the count, mostly
// through warningFor.
class ClipReportTest : public RenderToolTest
{
protected:
    void SetUp() override
    {
        RenderToolTest::SetUp();
        // A kick-like stem at -0.9 dBFS, raised 6 dB on the way out.
        writeWav (file ("kick.wav"), 2, 48000.0, 2 * 48000, [] (int, int i)
        {
            // The modulo restarts the hit every 12000 samples, 0.25 s, so two seconds hold eight.
            // At 60 Hz that is exactly 15 cycles, so each restart falls on a zero of the sine. The
            // decay has begun by the sine's first crest, about 4 ms in, so samples peak near 0.81;
            // 6 dB more takes them to about 1.62.
            const double t = (i % 12000) / 48000.0;
            return (float) (0.9 * std::exp (-t * 25.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t));
        });
        // Peaks at 0.05, so even 6 dB more leaves it near 0.1: the file that must report no
        // clipping in the same batch as the kick.
        writeWav (file ("quiet.wav"), 2, 48000.0, 48000, [] (int, int i) { return 0.05f * (float) std::sin (0.01 * i); });

        // The float render keeps every sample: those beyond full scale are what 24-bit clips.
        const auto run = render ({ "kick.wav", "float.wav", "--float", "--json", "--set", "ratio=1", "--set", "auto=off", "--set", "output=6" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto kept = readAudio (file ("float.wav"));
        // Counts samples, not frames: a moment over in both channels adds two. Exactly 1.0 is not
        // over.
        for (int ch = 0; ch < kept.samples.getNumChannels(); ++ch)
            for (int i = 0; i < kept.samples.getNumSamples(); ++i)
                overFullScale += std::abs (kept.samples.getSample (ch, i)) > 1.0f ? 1 : 0;
        // Guards the tests against passing on nothing: with a count near zero, the comparisons
        // below would hardly show clipping. A fatal failure here also keeps the test body from
        // running.
        ASSERT_GT (overFullScale, 100);

        juce::var json;
        ASSERT_TRUE (juce::JSON::parse (run.out.trim(), json).wasOk()) << run.out;
        EXPECT_EQ ((juce::int64) json["output"]["clipped_samples"], 0);
        EXPECT_EQ ((juce::int64) json["output"]["samples_over_full_scale"], overFullScale);
        EXPECT_EQ (run.errLines ("warning"), juce::StringArray ("kdv-render: warning: \"float.wav\": " + juce::String (overFullScale)
                                                                + " samples over full scale were kept by --float; a 24-bit file would clip them"));
    }

    // Takes its arguments by value, so the caller's list is left as it was. Of the three settings,
    // output=6 is what causes the clipping: AdviceWorksForTheFormat renders with the other two
    // alone and nothing clips.
    Run renderLoud (juce::StringArray args)
    {
        args.addArray ({ "--set", "ratio=1", "--set", "auto=off", "--set", "output=6" });
        return render (args);
    }

    // Expects the output's name as the warning prints it, folder included for a batch
    // ("table/kick.wav"). The wording is a WAV's; a FLAC's advice differs and is spelled out in
    // its test.
    juce::String warningFor (const juce::String& out) const
    {
        return "kdv-render: warning: \"" + out + "\": " + juce::String (overFullScale) + " samples over full scale were clipped; --float keeps them";
    }

    // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot be used in a
    // function that returns one.
    static juce::var parse (const juce::String& line)
    {
        juce::var object;
        EXPECT_TRUE (juce::JSON::parse (line, object).wasOk()) << line;
        return object;
    }

    juce::int64 overFullScale = 0;
};

TEST_F (ClipReportTest, OneFileInEveryMode)
{
    const auto summary = renderLoud ({ "kick.wav", "summary.wav" });
    EXPECT_EQ (summary.exitCode, 0) << summary.err;
    EXPECT_EQ (summary.errLines ("warning"), juce::StringArray (warningFor ("summary.wav")));
    EXPECT_TRUE (summary.out.contains (juce::String (overFullScale) + " samples over full scale were clipped")) << summary.out;

    const auto quiet = renderLoud ({ "kick.wav", "silent.wav", "--quiet" });
    EXPECT_EQ (quiet.exitCode, 0);
    EXPECT_TRUE (quiet.out.isEmpty());
    // Without a filter, errLines() must equal the single warning, so any other line on stderr
    // fails the check too.
    EXPECT_EQ (quiet.errLines(), juce::StringArray (warningFor ("silent.wav"))) << quiet.err;

    const auto json = renderLoud ({ "kick.wav", "json.wav", "--json" });
    EXPECT_EQ (json.exitCode, 0);
    EXPECT_EQ (json.errLines(), juce::StringArray (warningFor ("json.wav")));
    const auto output = parse (json.out.trim())["output"];
    EXPECT_EQ ((juce::int64) output["clipped_samples"], overFullScale);
    // The two JSON counts trade places with the format: the float render in SetUp has 0 clipped
    // and the full count over, this one the reverse.
    EXPECT_EQ ((juce::int64) output["samples_over_full_scale"], 0) << "the 24-bit file holds none";

    const auto failing = renderLoud ({ "kick.wav", "failing.wav", "--quiet", "--fail-on-clip" });
    EXPECT_EQ (failing.exitCode, 3);
    EXPECT_EQ (failing.errLines(), juce::StringArray (warningFor ("failing.wav")));
    EXPECT_TRUE (file ("failing.wav").existsAsFile()) << "the clipped file is still written";

    const auto notClipped = render ({ "quiet.wav", "fine.wav", "--quiet", "--fail-on-clip" });
    EXPECT_EQ (notClipped.exitCode, 0);
    EXPECT_TRUE (notClipped.err.isEmpty()) << notClipped.err;

    // Samples still exceed full scale here, but --fail-on-clip looks at clipping alone, so the
    // status is 0 while the warning remains.
    const auto keptByFloat = renderLoud ({ "kick.wav", "kept.wav", "--quiet", "--float", "--fail-on-clip" });
    EXPECT_EQ (keptByFloat.exitCode, 0) << "nothing clipped in a float file";
    EXPECT_EQ (keptByFloat.errLines ("warning").size(), 1);
}

TEST_F (ClipReportTest, ABatchInEveryMode)
{
    const auto table = renderLoud ({ "quiet.wav", "kick.wav", "--out-dir", "table" });
    EXPECT_EQ (table.exitCode, 0) << table.err;
    EXPECT_EQ (table.errLines(), juce::StringArray (warningFor ("table/kick.wav")));
    // The clipped column, after the output peak: 0 for the quiet file, the count for the kick.
    for (const auto& line : juce::StringArray::fromLines (table.out))
    {
        auto cells = juce::StringArray::fromTokens (line.trim(), " ", "");
        // Columns padded with several spaces give empty tokens, which would shift the index of the
        // clipped column.
        cells.removeEmptyStrings();
        if (line.trim().startsWith ("quiet.wav ") || line.trim().startsWith ("kick.wav "))
        {
            SCOPED_TRACE (line);
            ASSERT_GE (cells.size(), 4);
            EXPECT_EQ (cells[3], line.contains ("kick") ? juce::String (overFullScale) : juce::String ("0"));
        }
    }
    EXPECT_TRUE (table.out.contains ("clipped")) << table.out;

    const auto quiet = renderLoud ({ "quiet.wav", "kick.wav", "--out-dir", "quiet", "--quiet", "--fail-on-clip" });
    EXPECT_EQ (quiet.exitCode, 3);
    EXPECT_TRUE (quiet.out.isEmpty());
    EXPECT_EQ (quiet.errLines(), juce::StringArray (warningFor ("quiet/kick.wav")));

    // No missing.wav was written, so this batch has both a failure (status 1) and a clip (status
    // 3), and 1 must win.
    const auto json = renderLoud ({ "quiet.wav", "kick.wav", "missing.wav", "--out-dir", "json", "--json", "--fail-on-clip" });
    EXPECT_EQ (json.exitCode, 1) << "a failed file comes before a clip";
    EXPECT_EQ (json.errLines ("warning"), juce::StringArray (warningFor ("json/kick.wav")));
    const auto lines = juce::StringArray::fromLines (json.out.trim());
    // The failed input gets a line as well, making three; the first two follow the order of the
    // command line, quiet then kick.
    ASSERT_EQ (lines.size(), 3) << json.out;
    EXPECT_EQ ((juce::int64) parse (lines[0])["output"]["clipped_samples"], 0);
    EXPECT_EQ ((juce::int64) parse (lines[1])["output"]["clipped_samples"], overFullScale);
}
TEST_F (ClipReportTest, AdviceWorksForTheFormat)
{
    // --float is for WAV only: a FLAC's warning names what does work, and it does.
    const auto flac = renderLoud ({ "kick.wav", "clipped.flac", "--quiet" });
    EXPECT_EQ (flac.exitCode, 0) << flac.err;
    EXPECT_EQ (flac.errLines(), juce::StringArray ("kdv-render: warning: \"clipped.flac\": " + juce::String (overFullScale)
                                                   + " samples over full scale were clipped; --true-peak or a lower output gain"
                                                     " (--set output=...) holds them"));
    EXPECT_NE (renderLoud ({ "kick.wav", "refused.flac", "--float" }).exitCode, 0) << "--float is refused for FLAC";

    // Same gain as the clipped render, now with a ceiling. Since --fail-on-clip would turn a clip
    // into status 3, status 0 with an empty stderr shows the advice holds.
    const auto held = renderLoud ({ "kick.wav", "held.flac", "--quiet", "--true-peak", "-1", "--fail-on-clip" });
    EXPECT_EQ (held.exitCode, 0) << held.err;
    EXPECT_TRUE (held.err.isEmpty()) << held.err;

    // Calls render directly to leave out output=6: the other half of the advice, a lower gain,
    // keeps the kick at its own peak of about 0.81.
    const auto lower = render ({ "kick.wav", "lower.flac", "--quiet", "--fail-on-clip", "--set", "ratio=1", "--set", "auto=off" });
    EXPECT_EQ (lower.exitCode, 0) << lower.err;
}
} // namespace
