/*
 * Holds the factory presets as a constant table and finds a row by its name. Processor::loadPreset
 * takes a row by index, converts each plain value to the parameter's 0 to 1 range and stores the
 * row's name in the state tree. Saved states therefore carry the name, not the index: rows can be
 * reordered without touching them, but a renamed preset is no longer found under its old name.
 */
#include "Presets.h"

namespace cp
{

// The table is built on the first call and lives until the program ends, so references to its rows
// stay valid. Values are matched to parameters by position alone: a row with too few numbers still
// compiles, with zeros at its end. The "Init" row equals the defaults in Processor::layout(), and
// a new Processor names itself "Init", so change them together.
const std::vector<Preset>& presets()
{
    // Columns: threshold dB, ratio, attack ms, release ms, knee dB, make-up dB, auto (1/0),
    //          mix %, side-chain HPF Hz, colour (0 Clean, 1 Warm, 2 Tape), output dB.
    static const std::vector<Preset> list {
        { "Start",       "Init",                     { -18.0f,  3.0f, 10.0f, 150.0f,  6.0f, 0.0f, 1.0f, 100.0f,   0.0f, 0.0f, 0.0f } },
        { "Start",       "Gentle leveler",           { -24.0f,  2.0f, 30.0f, 300.0f, 10.0f, 0.0f, 1.0f, 100.0f,   0.0f, 0.0f, 0.0f } },
        { "Start",       "Peak catcher",             { -10.0f, 10.0f,  1.0f,  60.0f,  2.0f, 0.0f, 0.0f, 100.0f,   0.0f, 0.0f, 0.0f } },
        { "Vocals",      "Vocal: gentle",            { -22.0f,  2.5f,  8.0f, 120.0f,  8.0f, 0.0f, 1.0f, 100.0f,  80.0f, 0.0f, 0.0f } },
        { "Vocals",      "Vocal: upfront",           { -26.0f,  4.0f,  3.0f,  90.0f,  6.0f, 0.0f, 1.0f, 100.0f, 100.0f, 1.0f, 0.0f } },
        { "Vocals",      "Vocal: parallel air",      { -35.0f,  8.0f,  2.0f,  80.0f,  3.0f, 0.0f, 1.0f,  40.0f, 120.0f, 1.0f, 0.0f } },
        { "Vocals",      "Podcast voice",            { -28.0f,  3.5f,  5.0f, 150.0f,  8.0f, 0.0f, 1.0f, 100.0f, 100.0f, 0.0f, 0.0f } },
        { "Drums",       "Drum bus: glue",           { -18.0f,  2.0f, 30.0f, 120.0f,  6.0f, 0.0f, 1.0f, 100.0f,  90.0f, 2.0f, 0.0f } },
        { "Drums",       "Drum bus: parallel smash", { -35.0f, 10.0f,  1.0f,  60.0f,  0.0f, 0.0f, 1.0f,  35.0f,   0.0f, 1.0f, 0.0f } },
        { "Drums",       "Kick: punch",              { -20.0f,  4.0f, 25.0f,  90.0f,  4.0f, 0.0f, 1.0f, 100.0f,   0.0f, 0.0f, 0.0f } },
        { "Drums",       "Snare: snap",              { -22.0f,  5.0f, 15.0f,  70.0f,  4.0f, 0.0f, 1.0f, 100.0f,   0.0f, 1.0f, 0.0f } },
        { "Drums",       "Room mic: crush",          { -40.0f, 12.0f,  1.0f, 150.0f,  0.0f, 0.0f, 1.0f,  60.0f, 150.0f, 1.0f, 0.0f } },
        { "Bass",        "Bass: steady",             { -24.0f,  4.0f, 10.0f, 180.0f,  6.0f, 0.0f, 1.0f, 100.0f,   0.0f, 1.0f, 0.0f } },
        { "Bass",        "Bass: warm DI",            { -20.0f,  3.0f, 20.0f, 250.0f,  8.0f, 0.0f, 1.0f, 100.0f,   0.0f, 2.0f, 0.0f } },
        { "Mix bus",     "Mix bus: 2 dB glue",       { -14.0f,  2.0f, 30.0f, 200.0f,  8.0f, 0.0f, 1.0f, 100.0f, 100.0f, 0.0f, 0.0f } },
        { "Mix bus",     "Mix bus: tape glue",       { -16.0f,  2.0f, 30.0f, 250.0f, 10.0f, 0.0f, 1.0f, 100.0f, 100.0f, 2.0f, 0.0f } },
        { "Mix bus",     "Mix bus: slow pump",       { -30.0f,  6.0f, 10.0f, 300.0f,  4.0f, 0.0f, 1.0f, 100.0f,   0.0f, 0.0f, 0.0f } },
        { "Instruments", "Acoustic guitar",          { -24.0f,  3.0f, 15.0f, 150.0f,  8.0f, 0.0f, 1.0f, 100.0f,  80.0f, 0.0f, 0.0f } },
        { "Instruments", "Piano: even",              { -24.0f,  2.5f, 20.0f, 250.0f, 10.0f, 0.0f, 1.0f, 100.0f,   0.0f, 0.0f, 0.0f } },
        { "Instruments", "Synth pad: smooth",        { -28.0f,  3.0f, 40.0f, 400.0f, 12.0f, 0.0f, 1.0f, 100.0f,   0.0f, 1.0f, 0.0f } },
        { "Instruments", "Lead synth: forward",      { -22.0f,  4.0f,  5.0f, 100.0f,  6.0f, 0.0f, 1.0f, 100.0f,   0.0f, 2.0f, 0.0f } },
    };
    return list;
}

// Scans from the top, comparing case-sensitively, so the first of two equal names would win: "Peak
// catcher" gives 2, "peak catcher" gives -1.
int presetIndex (const juce::String& name)
{
    const auto& list = presets();

    for (size_t i = 0; i < list.size(); ++i)
        if (name == list[i].name)
            return (int) i;

    // loadPreset ignores a negative index, so this result can be passed to it without changing any
    // parameter.
    return -1;
}

} // namespace cp
