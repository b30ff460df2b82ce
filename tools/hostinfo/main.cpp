// Loads a VST3 bundle the way a DAW does and prints what the host sees of it.
//   kdv-hostinfo [path/to/Plugin.vst3]     (default: the bundle built beside this tool)

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

// Scans the path for plug-in types, creates the first one, prepares it at 48 kHz with blocks of
// 512 and prints its description, latency, programs, editor and parameter defaults. Each stage
// needs the one before: the path must exist, the scan must find a type and the instance must be
// created. A failure at one of them prints a message to standard error and returns 1; a full
// listing returns 0.
int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last: JUCE has to stay up until the plug-in instance
    // is gone.
    juce::ScopedJuceInitialiser_GUI juceInit;

    const juce::String path = argc > 1 ? juce::String (argv[1]) : juce::String (KDV_BUILT_VST3);

    if (! juce::File (path).exists())
    {
        std::cerr << "kdv-hostinfo: no plug-in at " << path << "\n";
        return 1;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);

    if (types.isEmpty())
    {
        std::cerr << "kdv-hostinfo: " << path << " holds no VST3 plug-in a host can load\n";
        return 1;
    }

    const auto& desc = *types.getFirst();
    juce::String error;
    auto instance = format.createInstanceFromDescription (desc, 48000.0, 512, error);

    if (instance == nullptr)
    {
        std::cerr << "kdv-hostinfo: could not instantiate " << path << ": " << error << "\n";
        return 1;
    }

    // Comes before the latency is read below, since a plug-in may know its latency only once it
    // has the sample rate.
    instance->prepareToPlay (48000.0, 512);

    std::cout << "Plug-in:   " << desc.name << "\n"
              << "Vendor:    " << desc.manufacturerName << "\n"
              << "Version:   " << desc.version << "\n"
              << "Category:  " << desc.category << "\n"
              << "Latency:   " << instance->getLatencySamples() << " samples at 48 kHz\n"
              << "Programs:  " << (instance->getNumPrograms() > 0 ? juce::String (instance->getNumPrograms())
                                                                      : juce::String ("no program list")) << "\n"
              << "Editor:    " << (instance->hasEditor() ? "yes" : "no") << "\n"
              << "Parameters:\n";

    for (auto* param : instance->getParameters())
        std::cout << "  " << param->getName (64).paddedRight (' ', 16)
                  << param->getText (param->getDefaultValue(), 64) << "\n";

    std::cout << "Installed: " << path << "\n";
    return 0;
}
