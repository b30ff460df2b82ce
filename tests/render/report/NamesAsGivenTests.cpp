// Names come out as they went in: a path that is not ASCII shows its very characters in
// every message, the batch table and every JSON string, whether its file failed or not.

#include "RenderToolFixture.h"

#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace
{
const juce::String guest = juce::CharPointer_UTF8 ("Remote guest \xe2\x80\x93 Zo\xc3\xab.wav");      // an en dash and an e with diaeresis
const juce::String broken = juce::CharPointer_UTF8 ("\xc3\x9c" "berspielt \xe2\x80\x93 \xe6\x9d\xb1.wav"); // a U with diaeresis and a CJK sign

TEST_F (RenderToolTest, NonAsciiNamesAreShownExactlyInMessagesTableAndJson)
{
    writeWav (file (guest), 2, 48000.0, 48000, [] (int ch, int i) { return 0.95f * (float) std::sin (0.02 * i + ch); });
    file (broken).replaceWithText ("not audio at all");

    const auto brokenMessage = "kdv-render: error: cannot read \"" + broken + "\": not a valid WAV file";

    const auto table = render ({ guest, broken, "--out-dir", "out", "--set", "output=12" });
    EXPECT_EQ (table.exitCode, 1);
    ASSERT_EQ (table.errLines ("error").size(), 1) << table.err;
    EXPECT_TRUE (table.errLines ("error")[0].startsWith (brokenMessage)) << table.err;
    EXPECT_TRUE (table.errLines ("warning")[0].startsWith ("kdv-render: warning: \"out/" + guest + "\": ")) << table.err;
    EXPECT_TRUE (table.out.contains ("  " + guest + "  ")) << table.out;
    EXPECT_TRUE (table.out.contains ("  " + broken + "  ")) << table.out;
    EXPECT_TRUE (table.out.contains ("cannot read \"" + broken + "\"")) << table.out;

    const auto json = render ({ guest, broken, "--out-dir", "json", "--json" });
    EXPECT_EQ (json.exitCode, 1);
    EXPECT_TRUE (json.errLines ("error")[0].startsWith (brokenMessage)) << json.err;
    const auto lines = juce::StringArray::fromLines (json.out.trim());
    ASSERT_EQ (lines.size(), 2) << json.out;
    juce::var ok, failed;
    ASSERT_TRUE (juce::JSON::parse (lines[0], ok).wasOk() && juce::JSON::parse (lines[1], failed).wasOk()) << json.out;
    EXPECT_EQ (ok["file"].toString(), guest);
    EXPECT_EQ (ok["out"].toString(), "json/" + guest);
    EXPECT_EQ (failed["file"].toString(), broken);
    EXPECT_TRUE (failed["error"].toString().startsWith ("cannot read \"" + broken + "\"")) << json.out;

    // One file: its JSON error too.
    const auto single = render ({ broken, "single.wav", "--json" });
    EXPECT_EQ (single.exitCode, 1);
    juce::var one;
    ASSERT_TRUE (juce::JSON::parse (single.out.trim(), one).wasOk()) << single.out;
    EXPECT_TRUE (one["error"].toString().startsWith ("cannot read \"" + broken + "\"")) << single.out;
}

// A name that is not UTF-8 (Latin-1 here) keeps its bytes: the batch's output name is the
// input's stem byte for byte, and the JSON writes each stray byte as \udcXX, which reads back.
TEST_F (RenderToolTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    const auto bytes = [] (const char* raw) { return juce::String (juce::CharPointer_UTF8 (raw), juce::CharPointer_UTF8 (raw + std::strlen (raw))); };
    const auto path = [this] (const char* raw) { return (dir.getFullPathName() + "/").toStdString() + raw; };

    writeWav (file ("latin.wav"), 1, 48000.0, 4800, [] (int, int i) { return 0.1f * (float) std::sin (0.05 * i); });
    ASSERT_EQ (::rename (file ("latin.wav").getFullPathName().toRawUTF8(), path ("caf\xe9.wav").c_str()), 0);
    ASSERT_EQ (::link (path ("caf\xe9.wav").c_str(), path ("\xc0.wav").c_str()), 0); // a byte JUCE would read as the end

    const auto run = render ({ bytes ("caf\xe9.wav"), bytes ("\xc0.wav"), "--out-dir", "out", "--format", "flac", "--json" });
    EXPECT_EQ (run.exitCode, 0) << run.err;

    struct stat info {};
    EXPECT_EQ (::stat (path ("out/caf\xe9.flac").c_str(), &info), 0) << "the output's name lost the input's bytes";
    EXPECT_EQ (::stat (path ("out/\xc0.flac").c_str(), &info), 0) << "the output's name lost the input's bytes";

    const auto lines = juce::StringArray::fromLines (run.out.trim());
    ASSERT_EQ (lines.size(), 2) << run.out;
    EXPECT_TRUE (lines[0].startsWith (R"({"file":"caf\udce9.wav","out":"out/caf\udce9.flac","format":"flac","status":"rendered","input":)")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith (R"({"file":"\udcc0.wav","out":"out/\udcc0.flac","format":"flac","status":"rendered","input":)")) << lines[1];
    juce::var parsed;
    EXPECT_TRUE (juce::JSON::parse (lines[0], parsed).wasOk());
}
} // namespace
