// Reading parameter values the way the parameters show them (and as people write them), the
// order preset-then-set, and the settings as the list commands show them.

#include <gtest/gtest.h>

#include "RenderToolFixture.h"
#include "app/ParameterSettings.h"
#include "errors/RenderError.h"
#include "Presets.h"
#include "Processor.h"

#include <cmath>

namespace
{
struct Accepted
{
    const char* key;
    const char* text;
    float plain;
};

const Accepted accepted[] {
    { "threshold", "-20", -20.0f },
    { "Threshold", "-20 dB", -20.0f },
    { "CP_THRESHOLD", "-20dB", -20.0f },
    { "threshold", "-48", -48.0f },
    { "threshold", "0 dB", 0.0f },
    { "ratio", "4:1", 4.0f },
    { "Ratio", "4", 4.0f },
    { "ratio", "20:1", 20.0f },
    { "attack", "5 ms", 5.0f },
    { "attack", "0.005 s", 5.0f },
    { "release", "1.5s", 1500.0f },
    { "knee", "6.0 dB", 6.0f },
    { "make-up", "3", 3.0f },
    { "makeup", "24 dB", 24.0f },
    { "mix", "40 %", 40.0f },
    { "Mix", "40%", 40.0f },
    { "sidechain", "Off", 0.0f },
    { "Side-chain HPF", "80 Hz", 80.0f },
    { "side-chain hpf", "0.1 kHz", 100.0f },
    { "colour", "tape", 2.0f },
    { "color", "Warm", 1.0f },
    { "cp_color", "CLEAN", 0.0f },
    { "auto", "on", 1.0f },
    { "Auto make-up", "off", 0.0f },
    { "automakeup", "false", 0.0f },
    { "output", "-12", -12.0f },
    { "Output", "+12 dB", 12.0f },
    // The typeset minus (U+2212) as a copy from a web page brings it, and the threshold, a
    // level against full scale, in dBFS.
    { "threshold", "\xe2\x88\x92" "20", -20.0f },
    { "output", "\xe2\x88\x92" "6 dB", -6.0f },
    { "threshold", "-20dBFS", -20.0f },
    { "threshold", "\xe2\x88\x92" "18.5 dbfs", -18.5f },
};

TEST (RenderSettings, ReadsValuesInThePlainUnitsTheParameterShows)
{
    cp::Processor processor;

    for (const auto& c : accepted)
    {
        SCOPED_TRACE (std::string (c.key) + " = " + c.text);
        const auto text = juce::String (juce::CharPointer_UTF8 (c.text));
        auto& parameter = render::findParameter (processor, c.key);
        const auto plain = render::parseParameterValue (parameter, text);
        EXPECT_FLOAT_EQ (plain, c.plain);

        // A host's text entry reads the same text the same way.
        EXPECT_EQ (parameter.getValueForText (text), parameter.convertTo0to1 (plain));
    }
}

struct Rejected
{
    const char* key;
    const char* text;
    const char* messagePart;
};

const Rejected rejected[] {
    { "threshold", "1", "-48.0 dB to 0.0 dB" },
    { "threshold", "-48.5", "out of range" },
    { "ratio", "0.5:1", "1.0:1 to 20.0:1" },
    { "attack", "200ms", "1.0 ms to 100 ms" },
    { "release", "2 s", "20 ms to 1500 ms" },
    { "mix", "abc", "not a number" },
    { "mix", "", "not a number" },
    { "threshold", "nan", "not a number" },
    { "threshold", "-inf", "not a number" },
    { "threshold", "-0x10", "not a number" },
    { "threshold", "-20 Hz", "wrong unit" },
    { "sidechain", "400 Hz", "0 (Off) to 300 Hz" },
    { "colour", "Tapey", "Clean, Warm, Tape" },
    { "colour", "3", "Clean, Warm, Tape" },
    { "auto", "maybe", "neither on nor off" },
    // dBFS is a level's unit: the other dB parameters are gains or a width.
    { "knee", "6 dBFS", "wrong unit" },
    { "output", "-3dBFS", "wrong unit" },
    { "threshold", "-20 LUFS", "wrong unit" },
};

TEST (RenderSettings, RefusesValuesItCannotReadOrThatAreOutOfRangeAndGivesTheRange)
{
    cp::Processor processor;

    for (const auto& c : rejected)
    {
        SCOPED_TRACE (std::string (c.key) + " = " + c.text);
        auto& parameter = render::findParameter (processor, c.key);

        try
        {
            render::parseParameterValue (parameter, juce::String (juce::CharPointer_UTF8 (c.text)));
            ADD_FAILURE() << "accepted";
        }
        catch (const render::RenderError& e)
        {
            EXPECT_EQ (e.kind, render::RenderError::Kind::usage);
            EXPECT_NE (std::string (e.what()).find (c.messagePart), std::string::npos) << e.what();
        }
    }
}

TEST (RenderSettings, PresetComesFirstAndSetsGoOnTop)
{
    cp::Processor processor;
    const auto described = render::applySettings (processor, "Vocal: upfront", { "threshold=-30", "Release=1.2 s" });

    const auto value = [&] (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); };

    EXPECT_FLOAT_EQ (value ("cp_threshold"), -30.0f); // preset says -26
    EXPECT_FLOAT_EQ (value ("cp_release"), 1200.0f);  // preset says 90
    EXPECT_FLOAT_EQ (value ("cp_ratio"), 4.0f);       // from the preset
    EXPECT_FLOAT_EQ (value ("cp_color"), 1.0f);       // Warm, from the preset
    EXPECT_EQ (processor.presetName(), "Vocal: upfront");
    EXPECT_TRUE (described.contains ("Vocal: upfront") && described.contains ("-30.0 dB")) << described;
}

TEST (RenderSettings, ValuesSnapToTheParameterInterval)
{
    cp::Processor processor;
    render::applySettings (processor, {}, { "threshold=-20.04", "release=150.4 ms" });

    EXPECT_NEAR (processor.apvts.getRawParameterValue ("cp_threshold")->load(), -20.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("cp_release")->load(), 150.0f);
}

//==============================================================================
// Through the executable: levels as people write them, the note on a Mix that was likely
// meant as a fraction, and the list commands.
class SettingsToolTest : public RenderToolTest
{
protected:
    static juce::var parse (const juce::String& line)
    {
        juce::var object;
        EXPECT_TRUE (juce::JSON::parse (line, object).wasOk()) << line;
        return object;
    }

    static juce::StringArray lines (const juce::String& text) { return juce::StringArray::fromLines (text.trimEnd()); }

    void writeInput (const juce::String& name)
    {
        writeWav (file (name), 2, 48000.0, 48000, [] (int, int i) { return 0.3f * (float) std::sin (0.05 * i); });
    }
};

TEST_F (SettingsToolTest, LevelsTakeTheTypesetMinusAndTheirUnits)
{
    writeInput ("in.wav");
    const auto minus = juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

    const auto run = render ({ "in.wav", "out.wav", "--json", "--set", "threshold=" + minus + "20dBFS",
                               "--loudness", minus + "16LUFS", "--true-peak", "-1.5 dBTP" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto json = parse (run.out.trim());
    EXPECT_EQ ((double) json["settings"]["parameters"]["cp_threshold"], -20.0);
    EXPECT_EQ ((double) json["loudness"]["target_lufs"], -16.0);
    EXPECT_EQ ((double) json["loudness"]["ceiling_dbtp"], -1.5);

    // A unit that is not the option's is refused, naming what it wants.
    const struct { const char* option; const char* value; const char* wanted; } refused[] {
        { "--loudness", "-16dBTP", "give LUFS from -70 to 0" },
        { "--loudness", "-16 LU", "give LUFS from -70 to 0" },
        { "--true-peak", "-1 LUFS", "give dBTP from -20 to 0" },
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE (juce::String (r.option) + " " + r.value);
        const auto bad = render ({ "in.wav", "bad.wav", r.option, r.value });
        EXPECT_EQ (bad.exitCode, 2);
        EXPECT_EQ (bad.errLines(), juce::StringArray ("kdv-render: error: " + juce::String (r.option) + ": \"" + r.value
                                                      + "\" is not a level; " + r.wanted + ", e.g. "
                                                      + (juce::String (r.option) == "--loudness" ? "-16" : "-1")));
        EXPECT_FALSE (file ("bad.wav").exists());
    }
}

// Mix is in percent: "mix=0.5" sets 0.5 % (1 % on the parameter's whole steps), an almost dry
// file where half wet was likely meant. The value stays as the parameter defines it, and one
// note says so, once per run however many files and jobs.
TEST_F (SettingsToolTest, ABareMixOfOneOrLessGetsOneNoteThatMixIsInPercent)
{
    writeInput ("a.wav");
    writeInput ("b.wav");

    const auto batch = render ({ "a.wav", "b.wav", "--out-dir", "out", "--jobs", "2", "--set", "mix=0.5", "--json" });
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    EXPECT_EQ (batch.errLines(), juce::StringArray ("kdv-render: note: Mix is in percent: mix=0.5 sets it to 1 %; for 50 % give mix=50"));
    for (const auto& line : lines (batch.out))
        EXPECT_EQ ((double) parse (line)["settings"]["parameters"]["cp_mix"], 1.0);

    const auto single = render ({ "a.wav", "one.wav", "--quiet", "--set", "Mix=1" });
    ASSERT_EQ (single.exitCode, 0) << single.err;
    EXPECT_EQ (single.errLines(), juce::StringArray ("kdv-render: note: Mix is in percent: Mix=1 sets it to 1 %; for 100 % give Mix=100"));

    // No note where percent is plainly meant, or where both readings agree.
    for (const auto* value : { "mix=50", "mix=0.5 %", "mix=0", "mix=1.5" })
    {
        SCOPED_TRACE (value);
        const auto run = render ({ "--list-params", "--set", value });
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_TRUE (run.err.isEmpty()) << run.err;
    }
}

// --list-params --preset NAME shows that preset's values beside the defaults; both lists give
// JSON Lines with --json, the presets' values as the factory table holds them.
TEST_F (SettingsToolTest, ListsShowAPresetsValuesAndGiveJson)
{
    cp::Processor processor;
    processor.loadPreset (cp::presetIndex ("Podcast voice"));

    const auto text = render ({ "--list-params", "--preset", "Podcast voice" });
    ASSERT_EQ (text.exitCode, 0) << text.err;
    const auto rows = lines (text.out);
    ASSERT_EQ (rows.size(), 12) << text.out;
    EXPECT_TRUE (rows[0].endsWith ("Default   Value")) << rows[0];
    for (int k = 0; k < 11; ++k)
    {
        auto* parameter = processor.apvts.getParameter (cp::Processor::paramIds()[k]);
        SCOPED_TRACE (parameter->getParameterID());
        EXPECT_TRUE (rows[k + 1].startsWith (parameter->getParameterID() + " "));
        EXPECT_TRUE (rows[k + 1].endsWith ("  " + parameter->getCurrentValueAsText())) << rows[k + 1];
    }
    EXPECT_TRUE (rows[1].contains ("-18.0 dB") && rows[1].endsWith ("-28.0 dB")) << rows[1]; // default, then the preset's

    // Parameters as JSON: what a script needs to set them.
    const auto params = render ({ "--list-params", "--json" });
    ASSERT_EQ (params.exitCode, 0) << params.err;
    const auto paramLines = lines (params.out);
    ASSERT_EQ (paramLines.size(), 11);
    const auto threshold = parse (paramLines[0]);
    EXPECT_EQ (threshold["id"].toString(), "cp_threshold");
    EXPECT_EQ (threshold["name"].toString(), "Threshold");
    EXPECT_EQ (threshold["type"].toString(), "number");
    EXPECT_EQ (threshold["unit"].toString(), "dB");
    EXPECT_EQ ((double) threshold["min"], -48.0);
    EXPECT_EQ ((double) threshold["max"], 0.0);
    EXPECT_EQ ((double) threshold["step"], 0.1);
    EXPECT_EQ ((double) threshold["default"], -18.0);
    EXPECT_FALSE (threshold.hasProperty ("value")) << "no value without a preset or --set";

    const auto colour = parse (paramLines[9]);
    EXPECT_EQ (colour["type"].toString(), "choice");
    EXPECT_EQ (juce::JSON::toString (colour["choices"], true), R"(["Clean", "Warm", "Tape"])");
    EXPECT_EQ (colour["default"].toString(), "Clean");

    const auto automatic = parse (paramLines[6]);
    EXPECT_EQ (automatic["type"].toString(), "switch");
    EXPECT_TRUE (automatic["default"].isBool() && (bool) automatic["default"]);

    // Presets as JSON: each with its values, in menu order.
    const auto presets = render ({ "--list-presets", "--json" });
    ASSERT_EQ (presets.exitCode, 0) << presets.err;
    const auto presetLines = lines (presets.out);
    ASSERT_EQ ((size_t) presetLines.size(), cp::presets().size());
    for (size_t i = 0; i < cp::presets().size(); ++i)
    {
        const auto& preset = cp::presets()[i];
        const auto json = parse (presetLines[(int) i]);
        SCOPED_TRACE (preset.name);
        EXPECT_EQ (json["name"].toString(), juce::String (preset.name));
        EXPECT_EQ (json["category"].toString(), juce::String (preset.category));

        for (int k = 0; k < 11; ++k)
        {
            const auto id = cp::Processor::paramIds()[k];
            const auto& value = json["parameters"][juce::Identifier (id)];
            if (id == "cp_color")
                EXPECT_EQ (value.toString(), juce::StringArray ({ "Clean", "Warm", "Tape" })[(int) preset.values[k]]);
            else if (id == "cp_auto")
                EXPECT_EQ ((bool) value, preset.values[k] > 0.5f);
            else
                EXPECT_DOUBLE_EQ ((double) value, std::round (preset.values[k] * 1.0e4) / 1.0e4) << id;
        }
    }

    // An unknown preset is refused with its near matches, as a render refuses it.
    const auto unknown = render ({ "--list-params", "--preset", "Podcast voise" });
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_TRUE (unknown.err.contains ("\"Podcast voice\"")) << unknown.err;
}

} // namespace
