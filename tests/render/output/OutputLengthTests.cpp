// An output whose size fields cannot hold the render is refused before rendering, naming the
// formats that can; an output that came out short (a full disk on the final flush) is an
// error and nothing is committed.

#include "RenderToolFixture.h"

#include "output/OutputSizeLimit.h"

#include <sys/mount.h>

#include <cstdlib>

using render::OutputFormat;

namespace
{
OutputFormat formatOf (OutputFormat::Container container, int bits)
{
    OutputFormat format;
    format.container = container;
    format.bits = bits;
    return format;
}

// 6 h 22 min at 48 kHz: 4.1 GiB of 16-bit stereo samples.
constexpr std::int64_t longRender = (6 * 3600 + 22 * 60) * 48000LL;
} // namespace

// The decision, on the sizes that matter, with the limit as the formats have it and lowered.
TEST (OutputSizeLimit, OnlyAiffIsLimitedAndItsLimitIsItsSizeFields)
{
    using C = OutputFormat::Container;
    EXPECT_EQ (render::dataSizeLimit (formatOf (C::aiff, 16)), 0xFFFFFFFFull - 4096);
    for (const auto c : { C::wav, C::flac, C::mp3, C::ogg, C::opus })
    {
        const auto format = formatOf (c, 16);
        EXPECT_EQ (render::dataSizeLimit (format), 0u) << format.text();
        EXPECT_EQ (render::sizeLimitProblem (format, longRender, 2, 48000.0, render::dataSizeLimit (format)), "") << format.text();
    }

    const auto aiff16 = formatOf (C::aiff, 16);
    const auto refusal = render::sizeLimitProblem (aiff16, longRender, 2, 48000.0, render::dataSizeLimit (aiff16));
    EXPECT_NE (refusal.find ("6 h 22 min"), std::string::npos) << refusal;
    EXPECT_NE (refusal.find ("4.10 GiB"), std::string::npos) << refusal;
    for (const auto* format : { ".wav (RF64", ".flac", ".mp3", ".ogg", ".opus" })
        EXPECT_NE (refusal.find (format), std::string::npos) << refusal;

    // The same render in mono fits; at a lowered limit the edge is exact, for 16 and 24 bits.
    EXPECT_EQ (render::sizeLimitProblem (aiff16, longRender, 1, 48000.0, render::dataSizeLimit (aiff16)), "");
    for (const auto bits : { 16, 24 })
    {
        const auto aiff = formatOf (C::aiff, bits);
        const std::uint64_t limit = 1200 * 2 * (std::uint64_t) (bits / 8);
        EXPECT_EQ (render::sizeLimitProblem (aiff, 1200, 2, 48000.0, limit), "") << bits;
        EXPECT_NE (render::sizeLimitProblem (aiff, 1201, 2, 48000.0, limit), "") << bits;
    }
}

class OutputLength : public RenderToolTest
{
protected:
    void TearDown() override
    {
        if (mounted)
            umount2 (file ("small").getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    /** A tmpfs of `bytes` at small/ in the test's directory; false when it cannot be mounted. */
    bool mountSmallDisk (juce::int64 bytes)
    {
        const auto at = file ("small");
        if (! at.createDirectory())
            return false;
        const auto options = "size=" + std::to_string (bytes);
        mounted = mount ("tmpfs", at.getFullPathName().toRawUTF8(), "tmpfs", 0, options.c_str()) == 0;
        return mounted;
    }

    bool mounted = false;
};

// Through the executable: an 8-bit stereo WAV of 6 h 22 min (sparse: it takes no room) is
// refused as a 16-bit AIFF, before anything is written.
TEST_F (OutputLength, AiffThatCannotHoldTheRenderIsRefusedBeforeRendering)
{
    constexpr std::int64_t frames = longRender;
    juce::MemoryOutputStream header;
    header.write ("RIFF", 4);
    header.writeInt ((int) (36 + frames * 2));
    header.write ("WAVEfmt ", 8);
    header.writeInt (16);
    header.writeShort (1);
    header.writeShort (2);
    header.writeInt (48000);
    header.writeInt (48000 * 2);
    header.writeShort (2);
    header.writeShort (8);
    header.write ("data", 4);
    header.writeInt ((int) (frames * 2));
    ASSERT_TRUE (file ("long.wav").replaceWithData (header.getData(), header.getDataSize()));
    ASSERT_EQ (truncate (file ("long.wav").getFullPathName().toRawUTF8(), (off_t) (44 + frames * 2)), 0);

    const auto run = render ({ "long.wav", "out.aif", "--bits", "16" });
    EXPECT_EQ (run.exitCode, 1) << run.out;
    EXPECT_TRUE (run.err.contains ("cannot write") && run.err.contains ("out.aif") && run.err.contains ("more than an AIFF file")
                 && run.err.contains (".wav (RF64") && run.err.contains (".flac")) << run.err;
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "out*").size(), 0) << "something was written";
}

// A disk one page smaller than the file: every format fails and leaves nothing. For FLAC,
// MP3 and Opus the write that fails is the flush when the file is closed, which sf_close()
// does not report: only reading the file back finds it short. For WAV, AIFF and Ogg Vorbis
// a write during the render fails.
TEST_F (OutputLength, FullDiskOnTheLastWriteCommitsNothing)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";

    writeWav (file ("in.wav"), 2, 48000.0, 48000 * 3, [] (int ch, int i) { return 0.3f * (float) std::sin (0.01 * i * (ch + 1)); });

    for (const auto* name : { "out.wav", "out.flac", "out.aif", "out.mp3", "out.ogg", "out.opus" })
    {
        SCOPED_TRACE (name);
        const auto whole = render ({ "in.wav", name });
        ASSERT_EQ (whole.exitCode, 0) << whole.err;
        const auto size = file (name).getSize();

        const auto pages = (size + 4095) / 4096;
        if (! mountSmallDisk ((pages - 1) * 4096))
            GTEST_SKIP() << "cannot mount a tmpfs here";

        const auto target = juce::String ("small/") + name;
        const auto run = render ({ "in.wav", target });
        EXPECT_EQ (run.exitCode, 1) << run.out;
        EXPECT_TRUE (run.err.contains ("cannot write")) << run.err;
        EXPECT_EQ (file ("small").findChildFiles (juce::File::findFiles, true, "*").size(), 0) << run.err;

        ASSERT_EQ (umount2 (file ("small").getFullPathName().toRawUTF8(), 0), 0);
        mounted = false;
    }
}
