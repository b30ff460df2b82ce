// Damaged and odd files, as a batch of downloads and old archives holds them: a damaged one
// is refused (one line naming the problem, exit 1, no output and no temporary left), while
// the oddities whose audio is intact still render in full. Every file is made here, by hand
// for WAV and AIFF and with JUCE's FLAC writer, then damaged.

#include "RenderToolFixture.h"

#include <cmath>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// The expected byte offsets below depend on this length: as 16-bit stereo it gives 24000 * 4 =
// 96000 bytes of samples, so a chunk after the AIFF sound sits at 54 + 96000 = 96054.
constexpr int frames = 24000;
constexpr double rate = 48000.0;

// Appends the low `n` bytes of `v`, lowest first: -200 cast to 0xffffff38 becomes 38 ff for `n` =
// 2. `n` must not exceed 4, as a shift of 32 or more is undefined.
void le (Bytes& b, std::uint32_t v, int n) { for (int i = 0; i < n; ++i) b.push_back ((std::uint8_t) (v >> (8 * i))); }
void be (Bytes& b, std::uint32_t v, int n) { for (int i = n; --i >= 0;) b.push_back ((std::uint8_t) (v >> (8 * i))); }
void tag (Bytes& b, const char* t) { b.insert (b.end(), t, t + 4); }

/** The parts of a 16-bit PCM file a case may spoil. */
struct Pcm
{
    // The header takes these as they stand, so a case can make them contradict each other. Only
    // `dataFrames` and, up to 2, `channels` change how many sample bytes are written.
    std::uint32_t channels = 2, bits = 16, blockAlign = 4, dataFrames = frames;
    // 64 bits wide so that 0xffffffff, the mark of an unknown size, is a positive 4294967295 here
    // and stays distinct from -1.
    std::int64_t formSize = -1;  // RIFF / FORM size; -1: the true one
    std::int64_t fmtSize = -1;   // fmt / COMM size field; -1: the true one
    std::int64_t dataSize = -1;  // WAV data size field; -1: the true one
    Bytes extraBeforeData;       // whole chunks, as bytes
    Bytes extraAfterData;
};

Bytes samples (const Pcm& p, bool bigEndian)
{
    Bytes b;
    // At most two channels are really written; the cases that claim 65535 would otherwise need
    // about 3 GB.
    for (std::uint32_t i = 0; i < p.dataFrames; ++i)
        for (std::uint32_t ch = 0; ch < std::min<std::uint32_t> (p.channels, 2); ++ch)
        {
            // The signed cast comes first because converting a negative double straight to an
            // unsigned type is undefined. From the signed value the conversion wraps, and its low
            // two bytes are the 16-bit sample.
            const auto v = (std::uint32_t) (std::int32_t) (12000.0 * std::sin (0.03 * i + ch));
            bigEndian ? be (b, v, 2) : le (b, v, 2);
        }
    return b;
}

// Without extra chunks the fmt chunk is at byte 12, the data chunk at 36 and the samples start at
// 44. `body` is built first because its size, which counts "WAVE" but not the 8 bytes before it,
// is the true RIFF size: 96036 by default.
Bytes wav (const Pcm& p)
{
    Bytes body;
    tag (body, "WAVE");
    tag (body, "fmt ");
    // Only the size field can lie; the 16 bytes of format fields follow in any case.
    le (body, p.fmtSize < 0 ? 16u : (std::uint32_t) p.fmtSize, 4);
    le (body, 1, 2);
    le (body, p.channels, 2);
    le (body, (std::uint32_t) rate, 4);
    le (body, (std::uint32_t) rate * p.blockAlign, 4);
    le (body, p.blockAlign, 2);
    le (body, p.bits, 2);
    body.insert (body.end(), p.extraBeforeData.begin(), p.extraBeforeData.end());
    const auto data = samples (p, false);
    tag (body, "data");
    le (body, p.dataSize < 0 ? (std::uint32_t) data.size() : (std::uint32_t) p.dataSize, 4);
    body.insert (body.end(), data.begin(), data.end());
    body.insert (body.end(), p.extraAfterData.begin(), p.extraAfterData.end());

    Bytes file;
    tag (file, "RIFF");
    le (file, p.formSize < 0 ? (std::uint32_t) body.size() : (std::uint32_t) p.formSize, 4);
    file.insert (file.end(), body.begin(), body.end());
    return file;
}

// COMM is 18 bytes long, so the chunk after it starts at byte 38; when that is SSND, its samples
// start at 54. `dataSize` and `blockAlign` have no effect here.
Bytes aiff (const Pcm& p)
{
    Bytes body;
    tag (body, "AIFF");
    tag (body, "COMM");
    be (body, p.fmtSize < 0 ? 18u : (std::uint32_t) p.fmtSize, 4);
    be (body, p.channels, 2);
    be (body, p.dataFrames, 4);
    be (body, p.bits, 2);
    // Fixed bytes, so the AIFF inputs do not follow a change of `rate`.
    const std::uint8_t rate48k[10] { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    body.insert (body.end(), rate48k, rate48k + 10);
    body.insert (body.end(), p.extraBeforeData.begin(), p.extraBeforeData.end());
    const auto data = samples (p, true);
    tag (body, "SSND");
    be (body, (std::uint32_t) data.size() + 8, 4);
    be (body, 0, 4);
    be (body, 0, 4);
    body.insert (body.end(), data.begin(), data.end());
    body.insert (body.end(), p.extraAfterData.begin(), p.extraAfterData.end());

    Bytes file;
    tag (file, "FORM");
    be (file, p.formSize < 0 ? (std::uint32_t) body.size() : (std::uint32_t) p.formSize, 4);
    file.insert (file.end(), body.begin(), body.end());
    return file;
}

/** A text chunk of `size` bytes (its size field may lie), padded or not. */
Bytes chunk (const char* id, std::uint32_t size, bool bigEndian, bool pad = true, std::uint32_t declared = 0)
{
    Bytes b;
    tag (b, id);
    // A `declared` of 0 stands for the true size, so this cannot announce an empty chunk. A false
    // size changes the field alone; content and padding follow `size`.
    bigEndian ? be (b, declared != 0 ? declared : size, 4) : le (b, declared != 0 ? declared : size, 4);
    for (std::uint32_t i = 0; i < size; ++i)
        b.push_back ((std::uint8_t) ('a' + i % 26));
    // Chunks start on even bytes, and the pad byte is not counted in the size. Without it a 5-byte
    // chunk at byte 36 ends at 49, and the next tag starts there instead of at 50.
    if (pad && (size & 1) != 0)
        b.push_back (0);
    return b;
}

void save (const juce::File& f, const Bytes& b) { f.replaceWithData (b.data(), b.size()); }

Bytes load (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    const auto* p = static_cast<const std::uint8_t*> (m.getData());
    return Bytes (p, p + m.getSize());
}

/** A valid 1 s stereo FLAC (16-bit, with its MD5 signature) as bytes. */
Bytes flac (const juce::File& dir)
{
    const auto f = dir.getChildFile ("clean.flac");
    RenderToolTest::writeAudio (f, RenderToolTest::Format::flac, 2, rate, 16, (int) rate,
                                [] (int ch, int i) { return 0.4f * (float) std::sin (0.02 * i * (ch + 1)) + 0.05f * (float) std::sin (0.37 * i); });
    auto b = load (f);
    // Removed so that the directory holds only the case's own input when the tool runs.
    f.deleteFile();
    return b;
}

/** Where the audio frames start, after "fLaC" and the metadata blocks. */
size_t firstFrame (const Bytes& b)
{
    size_t pos = 4;
    // The top bit of a block's first byte marks the last block; the next three bytes are its
    // length, highest first. A 34-byte STREAMINFO moves `pos` from 4 to 4 + 4 + 34 = 42. The flag
    // is read before the step, so the last block is skipped too.
    for (bool last = false; ! last && pos + 4 <= b.size();)
    {
        last = (b[pos] & 0x80) != 0;
        pos += 4 + ((size_t) b[pos + 1] << 16 | (size_t) b[pos + 2] << 8 | b[pos + 3]);
    }
    return pos;
}

// Byte 26, since the FLAC format puts STREAMINFO first. A bit flipped there leaves the audio
// intact, so only the comparison after decoding can notice; sixteen zeros there mean that no
// signature was stored.
constexpr size_t flacMd5Offset = 4 + 4 + 18; // "fLaC", block header, STREAMINFO fields before the signature

// XOR with a non-zero value is sure to change each byte, where a constant might match what was
// there; a second pass over the same bytes would restore them. The case that also cuts the file
// cuts it first, so the damage lies before the cut and is met first.
void spoil (Bytes& b, size_t from, size_t count)
{
    for (size_t i = from; i < std::min (b.size(), from + count); ++i)
        b[i] ^= 0x5a;
}

// `makeInput` runs inside the test, in that test's directory. The name it returns is both the
// tool's argument and a text the error line must contain.
struct Case
{
    const char* name;
    std::function<juce::String (const juce::File& dir)> makeInput; // returns the input's file name
    int exitCode;
    std::vector<const char*> messageParts; // for a refusal
    // Also 0 for an input without audio, which must still give a readable output file.
    int renderedFrames = 0;                // for a render
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

juce::String write (const juce::File& dir, const char* name, const Bytes& b)
{
    save (dir.getChildFile (name), b);
    return name;
}

// The streamed and refused WAV cases set each other's limits. Sizes of 0 in both fields mean a
// stream and are rendered, but a RIFF size of 0 beside a true data size is refused. A RIFF size of
// 28 ends at byte 8 + 28 = 36, just where the data chunk starts, and is refused as well. FLAC
// renders expect `rate` frames, since flac() makes a whole second.
const Case cases[] {
    // WAV whose audio cannot be located, or whose format is impossible
    { "WavFmtSizeZero", [] (const juce::File& d) { Pcm p; p.fmtSize = 0; return write (d, "in.wav", wav (p)); },
      1, { "fmt chunk is 0 bytes long" } },
    { "WavFmtSizePastTheEnd", [] (const juce::File& d) { Pcm p; p.fmtSize = 0x7ffffff0; return write (d, "in.wav", wav (p)); },
      1, { "'fmt ' chunk (2147483632 bytes at byte 12) runs past the end of the file" } },
    { "WavChunkBeforeDataPastTheEnd", [] (const juce::File& d)
      { Pcm p; p.extraBeforeData = chunk ("LIST", 12, false, true, 0x10000000); return write (d, "in.wav", wav (p)); },
      1, { "'LIST' chunk (268435456 bytes at byte 36) runs past the end of the file" } },
    { "WavOddChunkWithoutPadByte", [] (const juce::File& d)
      { Pcm p; p.extraBeforeData = chunk ("LIST", 5, false, false); return write (d, "in.wav", wav (p)); },
      1, { "'LIST' chunk has an odd size (5 bytes) but no pad byte" } },
    { "Rf64DataSizeNear2To64", [] (const juce::File& d)
      {
          // The fuzzer's find: JUCE's reader overflows on the size and reads another length.
          juce::MemoryOutputStream m;
          // In RF64 a 32-bit size of 0xffffffff, written here as -1, sends the reader to the ds64
          // chunk for the real one.
          m.write ("RF64", 4); m.writeInt (-1); m.write ("WAVEds64", 8); m.writeInt (28);
          // The 28 bytes of ds64: RIFF size, data size and sample count at 8 bytes each, then a
          // table length of 4. The data size is the number the message must quote; the 600 bytes
          // that really follow are 100 frames of 6 bytes.
          m.writeInt64 (100); m.writeInt64 ((juce::int64) 0x2c6d0007c05fffffULL); m.writeInt64 (0); m.writeInt (0);
          m.write ("fmt ", 4); m.writeInt (16); m.writeShort (1); m.writeShort (2); m.writeInt (48000); m.writeInt (48000 * 6);
          m.writeShort (6); m.writeShort (24);
          m.write ("data", 4); m.writeInt (-1); m.writeRepeatedByte (0, 600);
          d.getChildFile ("in.wav").replaceWithData (m.getData(), m.getDataSize());
          return juce::String ("in.wav");
      }, 1, { "the file is cut off (its ds64 chunk announces 3201214943422578687 bytes of audio; 600 follow the data chunk)" } },
    { "WavSecondDataChunkCutShortAtTheEnd", [] (const juce::File& d)
      {
          // The fuzzer's find: JUCE's reader takes the second data chunk and reads no audio.
          Pcm p;
          // A tag and three of the four size bytes: enough to be taken for a data chunk, too few
          // to give its size. It starts at byte 44 + 96000 = 96044, and the RIFF size counts it.
          p.extraAfterData = Bytes { 'd', 'a', 't', 'a', 0x16, 0xb7, 0x49 };
          return write (d, "in.wav", wav (p));
      }, 1, { "second data chunk at byte", "cut short by the end of the file" } },
    { "WavSevenBitSamples", [] (const juce::File& d) { Pcm p; p.bits = 7; return write (d, "in.wav", wav (p)); },
      1, { "7-bit integer samples are not a sample format kdv-render reads" } },
    { "WavBlockAlignThatDoesNotFit", [] (const juce::File& d) { Pcm p; p.blockAlign = 6; return write (d, "in.wav", wav (p)); },
      1, { "block align (6 bytes) does not fit 2 channels of 16-bit samples (4 bytes)" } },
    { "WavMetadataThatIsNotText", [] (const juce::File& d)
      {
          Pcm p;
          tag (p.extraBeforeData, "iXML");
          // The size is true and even, so the chunk is well formed and only its content can be
          // refused.
          le (p.extraBeforeData, 8, 4);
          const std::uint8_t text[] { '<', 'a', '>', 'x', 0xf9, 0xa7, '<', '/' }; // a broken UTF-8 sequence
          p.extraBeforeData.insert (p.extraBeforeData.end(), std::begin (text), std::end (text));
          return write (d, "in.wav", wav (p));
      }, 1, { "'iXML' metadata chunk is not UTF-8 text" } },
    { "WavWith65535Channels", [] (const juce::File& d) { Pcm p; p.channels = 65535; return write (d, "in.wav", wav (p)); },
      1, { "it has 65535 channels", "mono and stereo" } },
    { "WavRiffSizeEndsBeforeTheData", [] (const juce::File& d) { Pcm p; p.formSize = 28; return write (d, "in.wav", wav (p)); },
      1, { "RIFF size (28 bytes) ends before the data chunk" } },
    { "WavRiffSizeZeroWithItsDataSizeFilledIn", [] (const juce::File& d) { Pcm p; p.formSize = 0; return write (d, "in.wav", wav (p)); },
      1, { "it has no fmt chunk" } },

    // AIFF, the same faults in big-endian chunks
    { "AiffChunkBeforeSoundPastTheEnd", [] (const juce::File& d)
      { Pcm p; p.extraBeforeData = chunk ("NAME", 4, true, true, 0x10000000); return write (d, "in.aiff", aiff (p)); },
      1, { "'NAME' chunk (268435456 bytes at byte 38) runs past the end of the file" } },
    { "AiffOddChunkWithoutPadByte", [] (const juce::File& d)
      { Pcm p; p.extraBeforeData = chunk ("NAME", 5, true, false); return write (d, "in.aiff", aiff (p)); },
      1, { "'NAME' chunk has an odd size (5 bytes) but no pad byte" } },
    { "AiffCommSizeZero", [] (const juce::File& d) { Pcm p; p.fmtSize = 0; return write (d, "in.aiff", aiff (p)); },
      1, { "COMM chunk is 0 bytes long" } },
    { "AiffSecondCommAfterTheSound", [] (const juce::File& d)
      { Pcm p; p.extraAfterData = chunk ("COMM", 18, true); return write (d, "in.aiff", aiff (p)); },
      1, { "second COMM chunk at byte 96054" } },
    { "AiffMarkerCountBeyondItsChunk", [] (const juce::File& d)
      {
          Pcm p;
          tag (p.extraBeforeData, "MARK");
          be (p.extraBeforeData, 2, 4);
          be (p.extraBeforeData, 65535, 2);
          return write (d, "in.aiff", aiff (p));
      }, 1, { "'MARK' chunk announces 65535 entries, more than its 2 bytes can hold" } },
    { "AiffCategoryChunkItsRecordsDoNotFill", [] (const juce::File& d)
      {
          Pcm p;
          tag (p.extraBeforeData, "cate");
          // The declared 55 bytes are a zero field of 4, then "Drum" and 47 zeros. The size is
          // true and the pad byte present, so checking the chunk's bounds alone cannot reveal the
          // fault.
          be (p.extraBeforeData, 4 + 51, 4);
          be (p.extraBeforeData, 0, 4);
          tag (p.extraBeforeData, "Drum");
          p.extraBeforeData.resize (p.extraBeforeData.size() + 47 + 1, 0); // 51 bytes of records, then the pad byte
          return write (d, "in.aiff", aiff (p));
      }, 1, { "'cate' chunk is malformed" } },
    { "AiffWith65535Channels", [] (const juce::File& d) { Pcm p; p.channels = 65535; return write (d, "in.aiff", aiff (p)); },
      1, { "it has 65535 channels" } },

    // FLAC: found while decoding; the staged output is removed
    { "FlacDamagedFrames", [] (const juce::File& d)
      {
          auto b = flac (d);
          // The damage starts 100 bytes into the audio and recurs every 3000 bytes, so the
          // reported time must be under 0.1 s, hence the expected "0.0". Starting after the
          // metadata keeps the header readable.
          for (size_t at = firstFrame (b) + 100; at < b.size(); at += 3000)
              spoil (b, at, 8);
          return write (d, "in.flac", b);
      }, 1, { "the FLAC stream is damaged near 0.0" } },
    { "FlacDamagedInTheMiddle", [] (const juce::File& d)
      { auto b = flac (d); spoil (b, b.size() / 2, 16); return write (d, "in.flac", b); },
      1, { "the FLAC stream is damaged near 0." } },
    { "FlacCutTail", [] (const juce::File& d)
      { auto b = flac (d); b.resize (b.size() - 4096); return write (d, "in.flac", b); },
      1, { "the file is cut off at 0.", "before the end its header announces (1.00 s)" } },
    { "FlacNotMatchingItsMd5", [] (const juce::File& d)
      { auto b = flac (d); b[flacMd5Offset + 3] ^= 1; return write (d, "in.flac", b); },
      1, { "does not match the MD5 signature" } },
    { "FlacCutAndDamagedNamedWav", [] (const juce::File& d)
      { auto b = flac (d); b.resize (b.size() * 2 / 3); spoil (b, b.size() / 2, 16); return write (d, "in.wav", b); },
      1, { "the FLAC stream is damaged near 0." } },

    // Oddities with intact audio: rendered in full
    { "FlacWithoutMd5", [] (const juce::File& d)
      { auto b = flac (d); std::fill_n (b.begin() + flacMd5Offset, 16, 0); return write (d, "in.flac", b); }, 0, {}, (int) rate },
    { "WavRiffSizeLargerThanTheFile", [] (const juce::File& d) { Pcm p; p.formSize = 0x7ffffff0; return write (d, "in.wav", wav (p)); }, 0, {}, frames },
    { "WavBlockAlignZero", [] (const juce::File& d) { Pcm p; p.blockAlign = 0; return write (d, "in.wav", wav (p)); }, 0, {}, frames },
    { "WavEmptyDataChunk", [] (const juce::File& d) { Pcm p; p.dataFrames = 0; return write (d, "in.wav", wav (p)); }, 0, {} },

    // Written to a pipe: the sizes never filled in, the audio runs to the end of the file
    { "WavStreamedSizesUnknown", [] (const juce::File& d)
      { Pcm p; p.formSize = p.dataSize = 0xffffffff; return write (d, "in.wav", wav (p)); }, 0, {}, frames },
    { "WavStreamedSizesZero", [] (const juce::File& d)
      { Pcm p; p.formSize = p.dataSize = 0; return write (d, "in.wav", wav (p)); }, 0, {}, frames },
    { "WavStreamedDataSizeZeroRiffSizeUnknown", [] (const juce::File& d)
      { Pcm p; p.formSize = 0xffffffff; p.dataSize = 0; return write (d, "in.wav", wav (p)); }, 0, {}, frames },
    { "WavStreamedEndingInAPartialFrame", [] (const juce::File& d)
      { Pcm p; p.formSize = p.dataSize = 0xffffffff; p.extraAfterData = { 1, 2, 3 }; return write (d, "in.wav", wav (p)); }, 0, {}, frames },
    { "WavEmptyDataChunkThenAChunkRiffSizeUnknown", [] (const juce::File& d)
      {
          // The data chunk is really empty here, though the RIFF size is unknown. Taking its 0 for
          // a size never filled in would turn the 20 bytes of the LIST chunk into 5 frames of
          // sound; the case expects none.
          Pcm p;
          p.dataFrames = 0;
          p.formSize = 0xffffffff;
          p.extraAfterData = chunk ("LIST", 12, false);
          return write (d, "in.wav", wav (p));
      }, 0, {} },
    { "AiffFormSizeLargerThanTheFile", [] (const juce::File& d) { Pcm p; p.formSize = 0x7ffffff0; return write (d, "in.aiff", aiff (p)); }, 0, {}, frames },
};

class DamagedInputTest : public RenderToolTest, public ::testing::WithParamInterface<Case> {};

// What both outcomes share is checked first. A render is then checked and the test returns, so the
// rest applies to refusals only.
TEST_P (DamagedInputTest, RefusedWithTheProblemNamedOrRenderedInFull)
{
    const auto& c = GetParam();
    const auto input = c.makeInput (dir);

    const auto run = render ({ input, "out.wav", "--quiet" });

    EXPECT_EQ (run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ").toStdString();

    if (c.exitCode == 0)
    {
        EXPECT_TRUE (run.err.isEmpty()) << run.err;
        const auto out = readAudio (file ("out.wav"));
        ASSERT_TRUE (out.ok);
        // Exact, so audio lost at the end fails, and so does a partial frame counted as a whole
        // one: 96003 bytes after the data header must give 24000 frames.
        EXPECT_EQ (out.samples.getNumSamples(), c.renderedFrames);
        if (c.renderedFrames > 0)
        {
            // Catches the right number of silent frames. The inputs peak near 0.4, which leaves
            // room for the processing to change the level.
            EXPECT_GT (out.samples.getMagnitude (0, c.renderedFrames), 0.05f) << "rendered as silence";
        }
        return;
    }

    // Exactly one line, so a further message from a library or a later stage fails too.
    ASSERT_EQ (run.errLines().size(), 1) << run.err;
    EXPECT_TRUE (run.err.startsWith ("kdv-render: error: cannot ")) << run.err;
    EXPECT_TRUE (run.err.contains (input)) << run.err;
    for (const auto* part : c.messageParts)
        EXPECT_TRUE (run.err.contains (part)) << "missing \"" << part << "\" in: " << run.err;
    EXPECT_FALSE (file ("out.wav").exists()) << "a damaged input left an output";
}

INSTANTIATE_TEST_SUITE_P (Render, DamagedInputTest, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& p) { return std::string (p.param.name); });

} // namespace

namespace
{
/** The bytes `wav` would be had its writer sent it down a pipe: ffmpeg's WAV written to a pipe
    differs from the same WAV written to a file only in its RIFF and data sizes, left at
    0xFFFFFFFF as it could not go back to fill them in. */
Bytes asWrittenToAPipe (Bytes wav)
{
    const auto setUnknown = [&wav] (size_t at) { std::fill_n (wav.begin() + (std::ptrdiff_t) at, 4, 0xff); };

    size_t pos = 12;
    // Walks the chunks by their sizes instead of assuming byte 36, so other chunks may precede the
    // data. A 16-byte fmt chunk moves `pos` from 12 to 36. The casts keep a high top byte from
    // being shifted into the sign bit of an int.
    while (pos + 8 <= wav.size() && ! std::equal (wav.begin() + (std::ptrdiff_t) pos, wav.begin() + (std::ptrdiff_t) pos + 4, "data"))
        pos += 8 + (wav[pos + 4] | (size_t) wav[pos + 5] << 8 | (size_t) wav[pos + 6] << 16 | (size_t) wav[pos + 7] << 24);

    EXPECT_LT (pos + 8, wav.size()) << "no data chunk";
    setUnknown (4);
    setUnknown (pos + 4);
    return wav;
}

TEST_F (RenderToolTest, AWavWrittenToAPipeRendersAsTheSameWavWrittenToAFile)
{
    const int length = 96000 + 123;
    writeWav (file ("file.wav"), 2, rate, length, [] (int ch, int i)
    {
        // The slow factor swings the level between 0 and 0.6 about four and a half times, giving
        // the preset changing levels to work on.
        return 0.6f * (float) std::sin (0.011 * i * (ch + 1)) * (float) (0.5 + 0.5 * std::sin (0.0003 * i));
    });
    save (file ("piped.wav"), asWrittenToAPipe (load (file ("file.wav"))));

    const auto fromFile = render ({ "file.wav", "from-file.wav", "--preset", "Vocal: upfront", "--quiet" });
    const auto fromPipe = render ({ "piped.wav", "from-pipe.wav", "--preset", "Vocal: upfront", "--quiet" });

    ASSERT_EQ (fromFile.exitCode, 0) << fromFile.err;
    ASSERT_EQ (fromPipe.exitCode, 0) << fromPipe.err;
    // Needed beside the comparison below, which two outputs cut short alike would pass.
    EXPECT_EQ (readAudio (file ("from-pipe.wav")).samples.getNumSamples(), length);
    EXPECT_TRUE (load (file ("from-pipe.wav")) == load (file ("from-file.wav"))) << "the outputs differ";
}
} // namespace
