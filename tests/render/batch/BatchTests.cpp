// Many files in one run: each rendered as it would be alone, failures reported per file
// while the others complete, and clashing outputs refused before anything starts.

#include "RenderToolFixture.h"

#include <cmath>

namespace
{
// Runs the render tool on small generated inputs and checks its exit code, its messages and the
// files it leaves behind. The tests start from writeInputs, which puts three playable files and
// one damaged one in the test's folder. They then cover a batch with one bad file, outputs that
// clash, JSON reporting and an interrupt part-way. Output is judged by its bytes: bytesOf loads
// whole files, so a batch result can be compared with a single render, or an input with its
// earlier self.
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

// Bursts at two levels, so the compressor acts and releases (its state would leak from one file into the next).
float bursts (int ch, int i, double rate)
{
    // Time comes from the sample index and the rate, so the bursts last equally long at 44.1 and
    // 48 kHz.
    const double t = i / rate;
    // Each 0.4 s cycle is loud for its first half and quiet for its second: at 48 kHz, samples 0
    // to 9599 peak at 0.7 and samples 9600 to 19199 at 0.05.
    const double amplitude = std::fmod (t, 0.4) < 0.2 ? 0.7 : 0.05;
    return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * ch) * t));
}

class BatchTest : public RenderToolTest
{
protected:
    void writeInputs()
    {
        writeWav (file ("a.wav"), 2, 48000.0, 72000, [] (int ch, int i) { return bursts (ch, i, 48000.0); });
        writeAudio (file ("b.flac"), Format::flac, 1, 44100.0, 16, 50000, [] (int ch, int i) { return bursts (ch, i, 44100.0); });
        // The offset of 999 samples starts this file about 21 ms into the pattern, so it is not
        // just a shorter copy of a.wav.
        writeWav (file ("c.wav"), 2, 48000.0, 30000, [] (int ch, int i) { return bursts (ch, i + 999, 48000.0); });
        // The fixed seed gives the same garbage on every run, so a failure can be repeated.
        juce::Random random (7);
        juce::MemoryBlock garbage (4000);
        for (size_t i = 0; i < garbage.getSize(); ++i)
            static_cast<char*> (garbage.getData())[i] = (char) random.nextInt (256);
        file ("bad.wav").replaceWithData (garbage.getData(), garbage.getSize());
    }
};

// Renders each good file alone first as the reference, then runs the same files with the damaged
// one among them, once with one job and once with two. The bad file comes second, so files
// rendered after a failure are compared too.
TEST_F (BatchTest, DamagedInputFailsAloneAndTheOthersMatchSingleRenders)
{
    writeInputs();

    ASSERT_TRUE (file ("single").createDirectory());
    for (const auto* name : { "a.wav", "b.flac", "c.wav" })
    {
        const auto single = render ({ name, "single/" + juce::File (name).getFileNameWithoutExtension() + ".wav", "--quiet" });
        ASSERT_EQ (single.exitCode, 0) << single.err;
    }

    // One job reuses its processor from file to file; two run side by side.
    for (const auto* jobs : { "1", "2" })
    {
        SCOPED_TRACE (jobs);
        // Each job count gets its own folder, so the second run cannot pass on files left by the
        // first.
        const auto outDir = juce::String ("out") + jobs;
        const auto run = render ({ "a.wav", "bad.wav", "b.flac", "c.wav", "--out-dir", outDir, "--jobs", jobs });

        EXPECT_EQ (run.exitCode, 1) << run.err;
        const auto errors = run.errLines ("error");
        // Must stop the test on failure, because errors[0] is read next.
        ASSERT_EQ (errors.size(), 1) << run.err;
        // Named as typed, not as a full path.
        EXPECT_TRUE (errors[0].contains ("\"bad.wav\"")) << run.err;

        for (const auto* name : { "a", "b", "c" })
        {
            const auto out = file (outDir + "/" + name + ".wav");
            ASSERT_TRUE (out.existsAsFile()) << name;
            // A file that cannot be loaded gives an empty block, and two empty blocks are equal,
            // so the existence check has to come first.
            EXPECT_TRUE (bytesOf (out) == bytesOf (file (juce::String ("single/") + name + ".wav"))) << name << " differs from its single render";
        }

        EXPECT_FALSE (file (outDir + "/bad.wav").exists());
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ").toStdString();

        // The table: one row per file, in the order given, the failed one saying why.
        const auto lines = juce::StringArray::fromLines (run.out);
        EXPECT_TRUE (run.out.contains ("4 files, 3 rendered, 1 failed")) << run.out;
        // The row index only moves forward, which is what tests the order. If b.flac were listed
        // before bad.wav, the search for b.flac would start at bad.wav's row, run off the end and
        // fail.
        int row = 0;
        for (const auto* name : { "a.wav", "bad.wav", "b.flac", "c.wav" })
        {
            while (row < lines.size() && ! lines[row].trim().startsWith (name))
                ++row;
            ASSERT_LT (row, lines.size()) << name << " missing or out of order in:\n" << run.out;
            // Compares two booleans, so it fails both when bad.wav lacks FAILED and when a good
            // file has it.
            EXPECT_EQ (lines[row].contains ("FAILED"), juce::String (name) == "bad.wav") << lines[row];
        }
    }
}

TEST_F (BatchTest, OutputsThatClashAreRefusedBeforeAnythingStarts)
{
    writeInputs();
    ASSERT_TRUE (file ("sub").createDirectory());
    // Both names reduce to the stem "a", so with --out-dir out they would both become out/a.wav.
    ASSERT_TRUE (file ("a.wav").copyFileTo (file ("sub/a.aiff")));
    ASSERT_TRUE (file ("out").createDirectory());
    // This input already lies in the output folder, so its output path would be the input itself.
    ASSERT_TRUE (file ("a.wav").copyFileTo (file ("out/x.wav")));
    const auto inputBefore = bytesOf (file ("out/x.wav"));

    // Every string in messageParts must appear in the error. The case with ./sub/../out/ spells
    // the same folder differently, so comparing paths as typed would miss that clash.
    const struct
    {
        juce::StringArray args;
        std::vector<const char*> messageParts;
    } cases[] {
        { { "c.wav", "a.wav", "sub/a.aiff", "--out-dir", "out" }, { "\"a.wav\" and \"sub/a.aiff\"", "out/a.wav" } },
        { { "c.wav", "a.wav", "a.wav", "--out-dir", "out" }, { "\"a.wav\" and \"a.wav\"" } },
        { { "c.wav", "out/x.wav", "--out-dir", "out" }, { "out/x.wav", "one of the inputs" } },
        { { "c.wav", "out/x.wav", "--out-dir", "./sub/../out/" }, { "x.wav", "one of the inputs" } },
        { { "c.wav", "--out-dir", "a.wav" }, { "a.wav", "not a directory" } },
        { { "--out-dir", "out" }, { "give the input files" } },
        { { "c.wav", "--out-dir", "out", "--plot", "p.png" }, { "--plot" } },
        { { "c.wav", "--out-dir", "out", "--jobs", "0" }, { "--jobs", "1 to 256" } },
        { { "c.wav", "out.wav", "--jobs", "2" }, { "--jobs", "--out-dir" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = render (c.args);
        // A refused command line exits with 2, while a batch in which a file failed exits with 1.
        EXPECT_EQ (run.exitCode, 2) << run.err;
        EXPECT_EQ (run.errLines().size(), 1) << run.err;
        for (const auto* part : c.messageParts)
            EXPECT_TRUE (run.err.contains (part)) << "missing \"" << part << "\" in: " << run.err;

        // Nothing was rendered, not even the file that was fine.
        EXPECT_FALSE (file ("out/c.wav").exists());
        EXPECT_FALSE (file ("out/a.wav").exists());
    }

    EXPECT_TRUE (bytesOf (file ("out/x.wav")) == inputBefore);
}

TEST_F (BatchTest, JsonGivesOneObjectPerFileInOrder)
{
    writeInputs();
    const auto run = render ({ "a.wav", "missing.wav", "b.flac", "--out-dir", "out", "--json" });
    EXPECT_EQ (run.exitCode, 1) << run.err;

    // Without trimEnd the final newline would add an empty fourth line.
    const auto lines = juce::StringArray::fromLines (run.out.trimEnd());
    ASSERT_EQ (lines.size(), 3) << run.out;

    const char* files[] { "a.wav", "missing.wav", "b.flac" };
    // A file that fails still reports the output path it would have had, and b.flac becomes b.wav.
    const char* outs[] { "out/a.wav", "out/missing.wav", "out/b.wav" };

    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (lines[i]);
        juce::var object;
        ASSERT_TRUE (juce::JSON::parse (lines[i], object).wasOk());
        ASSERT_TRUE (object.isObject());
        EXPECT_EQ (object["file"].toString(), files[i]);
        EXPECT_EQ (object["out"].toString(), outs[i]);

        if (i == 1)
        {
            EXPECT_TRUE (object["error"].toString().contains ("no such file"));
            EXPECT_FALSE (object.hasProperty ("input"));
            continue;
        }

        EXPECT_FALSE (object.hasProperty ("error"));
        // A figure that happens to be whole may parse as an integer, so both number types are
        // accepted.
        for (const auto* side : { "input", "output" })
            for (const auto* key : { "peak_dbfs", "rms_dbfs", "integrated_lufs", "loudness_range_lu", "true_peak_dbtp" })
                EXPECT_TRUE (object[side][key].isDouble() || object[side][key].isInt()) << side << "." << key;

        // The decimals are checked further down in the raw line, since a parsed double no longer
        // shows how it was written. From "mean_db":12.5} the slices leave 12.5 and then 5, which
        // is one digit. A whole number has no point and leaves nothing, which passes.
        const auto& reduction = object["gain_reduction"];
        EXPECT_GT ((double) reduction["max_db"], 1.0);
        EXPECT_LE ((double) reduction["mean_db"], (double) reduction["max_db"]);
        // Figures in two decimals at most: "9.61", never "9.6099999999999994".
        EXPECT_TRUE (lines[i].fromFirstOccurrenceOf ("\"mean_db\":", false, false).upToFirstOccurrenceOf ("}", false, false)
                         .fromFirstOccurrenceOf (".", false, false).length() <= 2) << lines[i];
    }
}

TEST_F (BatchTest, InterruptedBatchLeavesNoPartialOutput)
{
    writeInputs();

    // Interrupted (SIGINT, as Ctrl-C) from inside the run, once both jobs are writing.
    const auto pid = start ({ "a.wav", "b.flac", "c.wav", "--out-dir", "out", "--jobs", "2", "--quiet" }, interruptAtWritesInto (2));
    ASSERT_GT (pid, 0);

    const auto run = wait (pid);
    // Shows that the interrupt came with two files in progress; otherwise the checks for leftovers
    // could pass without testing anything.
    EXPECT_EQ (partialFilesWrittenBeforeTheInterrupt().size(), 2) << "two files were not being written at once";
    // 130 is the shell's convention for a process ended by SIGINT: 128 plus signal number 2.
    EXPECT_EQ (run.exitCode, 130);
    EXPECT_EQ (run.errLines().size(), 1) << run.err;
    EXPECT_TRUE (run.err.contains ("interrupted")) << run.err;
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ").toStdString();
    // Both jobs were busy with the first two files, so the third must not have produced an output.
    EXPECT_FALSE (file ("out/c.wav").exists());
}

} // namespace
