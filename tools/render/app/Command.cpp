#include "app/Command.h"

#include "app/BatchRender.h"
#include "app/CommandLine.h"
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

    if (options.listPresets || options.listParams)
    {
        if (options.listPresets) context.out << presetListText();
        if (options.listParams)  context.out << parameterListText (processor);
        return 0;
    }

    // Checks the preset and every --set before anything starts.
    const auto settingsText = applySettings (processor, options.presetName, options.assignments);

    if (options.outDir.isNotEmpty())
        return renderBatch (options, settingsText, context);

    if (options.outputPath.isEmpty())
        return writeSnapshotOnly (options, processor, settingsText, context);

    return renderSingleFile (options, processor, settingsText, context);
}

} // namespace render
