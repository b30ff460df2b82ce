// kdv-render: renders audio files through KDV Compressor's own processor.
//
//   kdv-render IN OUT [--preset NAME] [--set ID=VALUE ...] [--block N] [--float]
//              [--plot FILE.png] [--snapshot FILE.png [--scale S]] [--json] [--quiet]
//              [--overwrite] [--fail-on-clip]
//   kdv-render --demo OUT [the same options]
//   kdv-render IN... --out-dir DIR [--jobs N] [settings, --float, --json, --quiet, --overwrite, --fail-on-clip]
//   kdv-render --snapshot FILE.png [--scale S] [settings] [--overwrite]
//   kdv-render --list-presets | --list-params
//
// See usageText() for the details. This file only starts up; the flows are in app/.

#include "app/Command.h"
#include "engine/RateConverter.h"
#include "errors/RenderError.h"
#include "output/OutputPaths.h"
#include "report/Progress.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <iostream>

namespace
{
std::atomic<bool> interruptRequested { false };

extern "C" void requestInterrupt (int)
{
    interruptRequested.store (true);
}

// Ctrl-C, a closed terminal or a polite kill end the render between chunks, so the partial
// output is removed rather than left behind. Without SA_RESTART, a read or write waiting on
// a pipe returns at once. A reader that closes standard output early is an error the copy
// reports (EPIPE), not a silent death that skips the clean-up.
void installSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = requestInterrupt;
    sigemptyset (&action.sa_mask);

    for (const int sig : { SIGINT, SIGTERM, SIGHUP })
        sigaction (sig, &action, nullptr);

    std::signal (SIGPIPE, SIG_IGN);
}
} // namespace

int main (int argc, char* argv[])
{
    render::RateConverter::ignoreLibraryEnvironment(); // before any thread starts
    installSignalHandlers();
    juce::ScopedJuceInitialiser_GUI juceInit;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (render::stringOfBytes (argv[i]));

    const render::RunContext context { std::cout, std::cerr, &interruptRequested, render::Progress::stderrIsTerminal() };

    try
    {
        return render::runCommand (args, context);
    }
    catch (const render::RenderError& e)
    {
        std::cerr << "kdv-render: error: " << e.what() << std::endl;
        return e.exitCode();
    }
    catch (const std::exception& e)
    {
        std::cerr << "kdv-render: error: " << e.what() << std::endl;
        return 1;
    }
}
