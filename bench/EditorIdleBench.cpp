// What an open editor costs the host process, on a real (virtual) display: the editor window is
// put on the desktop and the message loop runs its 30 Hz meter timer for a while, and the
// process's CPU time is measured, once with the meters idle (transport stopped: the needle
// resting on the last reduction, the bars fallen) and once with a moving signal (a stand-in
// for the audio thread publishing meter values 94 times a second: the needle swinging, the
// bars moving). Each is run with the editor as it is (a tick repaints only what will look
// different) and in its reference mode (every tick repaints the meter and both bars), the
// modes interleaved round by round. A last mode stops the editor's timer altogether: what the
// open window costs without any metering (JUCE's X11 window runs timers of its own, among them
// one at the display's refresh rate, 100 Hz when the display reports none, as Xvfb does). When
// the X server is an Xvfb of this display, its CPU time is shown too: a repaint costs it the
// drawing of the image the process sends.
//
//   xvfb-run -a build/bench/kdv_editor_bench [SECONDS_PER_RUN] [ROUNDS]   (defaults 5 and 3)

#include "Editor.h"
#include "MeterUpdates.h"
#include "Processor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <X11/Xlib.h>
#include <dirent.h>
#include <time.h>
#include <unistd.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// The Xvfb serving this process's display, if there is one: its pid, or -1.
int findXServer()
{
    const auto* display = std::getenv ("DISPLAY");
    if (display == nullptr)
        return -1;

    if (auto* dir = opendir ("/proc"))
    {
        int found = -1;
        while (auto* entry = readdir (dir))
        {
            const int pid = std::atoi (entry->d_name);
            if (pid <= 0)
                continue;

            std::ifstream cmdline ("/proc/" + std::to_string (pid) + "/cmdline");
            std::string all ((std::istreambuf_iterator<char> (cmdline)), std::istreambuf_iterator<char>());
            std::vector<std::string> args;
            std::stringstream split (all);
            for (std::string arg; std::getline (split, arg, '\0');)
                args.push_back (arg);

            if (args.size() >= 2 && args[0].find ("Xvfb") != std::string::npos && args[1] == display)
                found = pid;
        }
        closedir (dir);
        return found;
    }

    return -1;
}

// User plus system time of another process, in seconds (0 when it cannot be read).
double cpuSecondsOf (int pid)
{
    if (pid <= 0)
        return 0.0;

    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;
    std::getline (stat, line);
    const auto afterName = line.rfind (')');
    if (afterName == std::string::npos)
        return 0.0;

    std::stringstream fields (line.substr (afterName + 2));
    std::string field;
    double ticks = 0.0;
    for (int i = 3; i <= 15 && fields >> field; ++i) // fields 14 and 15: utime, stime
        if (i >= 14)
            ticks += std::atof (field.c_str());

    return ticks / (double) sysconf (_SC_CLK_TCK);
}

// Stands in for the audio thread: publishes meter values per 512-sample block at 48 kHz the
// way processBlock does, for a signal whose level and gain reduction swing slowly.
class MovingSignal
{
public:
    explicit MovingSignal (cp::Processor& p)
        : processor (p), thread ([this] { run(); })
    {
    }

    ~MovingSignal()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        const double blockSeconds = 512.0 / 48000.0;
        double t = 0.0;

        while (running)
        {
            const auto swing = (float) std::sin (2.0 * 3.141592653589793 * 0.4 * t);
            const auto reduction = -7.0f + 5.0f * swing;
            processor.gainReductionDb.store (reduction);
            cp::lowerMeter (processor.deepestGainReductionDb, reduction);
            cp::raiseMeter (processor.inputLevelDb, -14.0f + 10.0f * swing);
            cp::raiseMeter (processor.outputLevelDb, -16.0f + 6.0f * swing);

            t += blockSeconds;
            std::this_thread::sleep_for (std::chrono::duration<double> (blockSeconds));
        }
    }

    cp::Processor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};

// A bare Xvfb has no window manager, so nobody has named the window-manager atoms that JUCE
// only looks up (WM_PROTOCOLS and friends), and JUCE then sets a property with no name, which
// X kills the process for. Naming them first is what any window manager would have done. The
// connection stays open: an Xvfb whose last client leaves resets and forgets them.
::Display* nameWindowManagerAtoms()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return nullptr;

    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN" })
        XInternAtom (display, name, False);

    XSync (display, False);
    return display;
}

void runMessageLoopFor (double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

struct Figures
{
    double process = 0.0, xServer = 0.0; // CPU seconds per second
};

// One run: a freshly opened editor, settled for a while, then measured.
Figures measure (cp::Processor& processor, bool moving, bool repaintEveryTick, bool meterTimer, double seconds, int xServer)
{
    // The transport stopped after a compressed passage: the needle rests on its last reduction.
    processor.gainReductionDb.store (-6.0f);

    std::unique_ptr<MovingSignal> signal;
    if (moving)
        signal = std::make_unique<MovingSignal> (processor);

    cp::Editor editor (processor);
    editor.setRepaintEveryTick (repaintEveryTick);
    editor.addToDesktop (0);
    editor.setVisible (true);

    runMessageLoopFor (3.0); // the window maps, the needle settles, the bars fall

    if (! meterTimer)
        editor.stopTimer();

    const auto process0 = processCpuSeconds();
    const auto server0 = cpuSecondsOf (xServer);
    const auto wall0 = std::chrono::steady_clock::now();

    runMessageLoopFor (seconds);

    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wall0).count();
    return { (processCpuSeconds() - process0) / wall, (cpuSecondsOf (xServer) - server0) / wall };
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 5.0;
    const int rounds = argc > 2 ? std::atoi (argv[2]) : 3;

    if (std::getenv ("DISPLAY") == nullptr || seconds <= 0.0 || rounds <= 0)
    {
        std::fprintf (stderr, "usage: xvfb-run -a %s [SECONDS_PER_RUN] [ROUNDS]  (needs a display)\n", argv[0]);
        return 2;
    }

    auto* atomKeeper = nameWindowManagerAtoms();
    if (atomKeeper == nullptr)
    {
        std::fprintf (stderr, "cannot open the display\n");
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    cp::Processor processor;
    const int xServer = findXServer();

    struct Mode
    {
        const char* name;
        bool moving, everyTick, meterTimer;
    };
    const Mode modes[] { { "idle", false, false, true }, { "idle, every tick repainting", false, true, true },
                         { "moving signal", true, false, true }, { "moving signal, every tick repainting", true, true, true },
                         { "window alone", false, false, false } };

    std::map<std::string, std::vector<Figures>> results;

    for (int round = 0; round < rounds; ++round)
        for (const auto& mode : modes)
        {
            const auto f = measure (processor, mode.moving, mode.everyTick, mode.meterTimer, seconds, xServer);
            results[mode.name].push_back (f);
            std::fprintf (stderr, "round %d, %s: %.2f %% of a core\n", round + 1, mode.name, 100.0 * f.process);
        }

    const auto mean = [&] (const char* name, double Figures::*field)
    {
        double sum = 0.0;
        for (const auto& f : results[name])
            sum += f.*field;
        return sum / (double) results[name].size();
    };

    std::fflush (stderr);
    std::printf ("Editor open, %d round(s) of %.0f s per mode; CPU time per second of wall time, %% of one core\n\n",
                 rounds, seconds);
    std::printf ("| meters | process, as built | process, every tick repainting | ratio | X server, as built | X server, every tick repainting |\n");
    std::printf ("|---|---:|---:|---:|---:|---:|\n");

    for (const auto& [label, gated, reference] : { std::tuple { "idle", "idle", "idle, every tick repainting" },
                                                   std::tuple { "moving signal", "moving signal", "moving signal, every tick repainting" } })
    {
        const auto p = mean (gated, &Figures::process), pr = mean (reference, &Figures::process);
        const auto x = mean (gated, &Figures::xServer), xr = mean (reference, &Figures::xServer);

        if (xServer > 0)
            std::printf ("| %s | %.2f | %.2f | %.2f | %.2f | %.2f |\n", label, 100.0 * p, 100.0 * pr, p / pr, 100.0 * x, 100.0 * xr);
        else
            std::printf ("| %s | %.2f | %.2f | %.2f | n/a | n/a |\n", label, 100.0 * p, 100.0 * pr, p / pr);
    }

    XCloseDisplay (atomKeeper);
    std::printf ("\nThe same window with the editor's meter timer stopped (no metering at all): %.2f %% of a core"
                 " in the process; what the editor's metering adds to it, idle: %.2f %%, moving signal: %.2f %%\n",
                 100.0 * mean ("window alone", &Figures::process),
                 100.0 * (mean ("idle", &Figures::process) - mean ("window alone", &Figures::process)),
                 100.0 * (mean ("moving signal", &Figures::process) - mean ("window alone", &Figures::process)));

    return 0;
}
