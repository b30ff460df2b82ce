/*
 * Parses the arguments and picks what to run, the first match winning: help, version, listings,
 * batch, picture alone, single render. The settings are applied to a processor after help and
 * version but ahead of the other branches, so a bad preset or --set stops the command before any
 * rendering.
 */
#include "app/Command.h"

#include "app/BatchRender.h"
#include "app/CommandLine.h"
#include "app/Listings.h"
#include "app/ParameterSettings.h"
#include "app/SingleRender.h"
#include "app/VersionText.h"
#include "Processor.h"

namespace render
{

int runCommand (const juce::StringArray& args, const RunContext& context)
{
    const auto options = parseCommandLine (args);

    if (options.help)
    {
        context.out << usageText();
        return 0;
    }

    if (options.version)
    {
        context.out << versionText();
        return 0;
    }

    cp::Processor processor;

    // The preset and every --set, checked before anything starts; a list shows their values.
    const bool settingsGiven = options.presetName.isNotEmpty() || ! options.assignments.isEmpty();
    const auto settingsText = applySettings (processor, options.presetName, options.assignments);

    if (const auto note = percentNote (processor, options.assignments); note.isNotEmpty())
        context.err << "kdv-render: note: " << note << std::endl;

    if (options.listPresets || options.listParams)
    {
        if (options.listPresets) context.out << (options.json ? presetListJson() : presetListText());
        if (options.listParams)  context.out << (options.json ? parameterListJson (processor, settingsGiven)
                                                              : parameterListText (processor, settingsGiven));
        return 0;
    }

    // Only the settings text goes along: renderBatch sets up its own processors from the options,
    // so the one above has served as the check.
    if (options.outDir.isNotEmpty())
        return renderBatch (options, settingsText, context);

    // parseCommandLine leaves outputPath empty here only when --snapshot was given without any
    // path.
    if (options.outputPath.isEmpty())
        return writeSnapshotOnly (options, processor, settingsText, context);

    return renderSingleFile (options, processor, settingsText, context);
}

} // namespace render
