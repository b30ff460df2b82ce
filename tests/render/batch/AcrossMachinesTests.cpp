// The recipe for a batch across machines (scripts/render-across.sh, GNU parallel running one
// kdv-render per file), run on this machine: its outputs and JSON lines are those of a batch.

#include "RenderToolFixture.h"
#include "batch/SshServer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace
{
// The result of the load is not looked at, so a file that cannot be read gives an empty block.
// Check that a file exists before comparing, as the first test does, because two absent files
// would compare equal.
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock data;
    f.loadFileAsData (data);
    return data;
}

// Gives one element for each line, in order, so that callers can match line i to input i; a line
// that does not parse keeps its place as a discarded value. Trimming the end first keeps the final
// newline from counting as a line, and empty text, which is also what a missing file loads as,
// gives no elements.
std::vector<nlohmann::json> jsonLines (const juce::String& text)
{
    std::vector<nlohmann::json> lines;
    for (const auto& line : juce::StringArray::fromLines (text.trimEnd()))
        lines.push_back (nlohmann::json::parse (line.toStdString(), nullptr, false)); // discarded when it does not parse
    return lines;
}

float tone (int ch, int i, double rate, double level)
{
    const double t = i / rate;
    const double swell = std::fmod (t, 0.5) < 0.25 ? 1.0 : 0.1;
    return (float) (level * swell * std::sin (2.0 * juce::MathConstants<double>::pi * (180.0 + 90.0 * ch) * t));
}

// Makes one shell word of any text, for the commands passed to std::system. Nothing is special
// inside single quotes but the quote itself, which is written by closing, escaping and reopening:
// it's becomes 'it'\''s'.
juce::String quoted (const juce::String& s) { return "'" + s.replace ("'", "'\\''") + "'"; }

/** The command lines of running kdv-render processes that mention `text`. */
juce::StringArray processesWith (const juce::String& text)
{
    // A process counts when both strings stand anywhere in its command line, not only when
    // kdv-render is the program's name.
    juce::StringArray found;
    for (const auto& proc : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        // Processes are the entries of /proc named by a number; this passes over the others, such
        // as "self" and "sys".
        if (! proc.getFileName().containsOnly ("0123456789"))
            continue;
        // Read until the end: /proc's files announce no size, and a process may end meanwhile.
        std::string raw;
        // The process may have ended since the folder was listed. The open then gives -1, the loop
        // below does not read, and the empty text matches nothing.
        const int fd = ::open (proc.getChildFile ("cmdline").getFullPathName().toRawUTF8(), O_RDONLY);
        char chunk[4096];
        for (ssize_t got; fd >= 0 && (got = ::read (fd, chunk, sizeof (chunk))) > 0;)
            raw.append (chunk, (size_t) got);
        if (fd >= 0)
            ::close (fd);
        // The arguments in cmdline are separated by null bytes. As spaces they let the whole line
        // through c_str() below, which would otherwise end after the first argument.
        std::replace (raw.begin(), raw.end(), '\0', ' ');
        // Matched as bytes: another process's arguments need not be UTF-8 (JUCE's decoding
        // of invalid UTF-8 is not safe), and only what matched is shown, in ASCII.
        if (raw.find ("kdv-render") == std::string::npos || raw.find (text.toStdString()) == std::string::npos)
            continue;
        for (auto& c : raw)
            if ((unsigned char) c >= 0x80)
                c = '?';
        found.add (juce::String (raw.c_str()));
    }
    return found;
}
} // namespace

// Adds nothing to the fixture; it names the suite and is the base of the one that works over ssh.
class AcrossMachinesTest : public RenderToolTest
{
};

TEST_F (AcrossMachinesTest, OutputsAndJsonLinesMatchABatch)
{
    writeWav (file ("loud.wav"), 2, 48000.0, 96000, [] (int ch, int i) { return tone (ch, i, 48000.0, 0.95); });
    writeWav (file ("quiet voice.wav"), 1, 48000.0, 60000, [] (int ch, int i) { return tone (ch, i, 48000.0, 0.02); });
    writeAudio (file ("mix.flac"), Format::flac, 2, 44100.0, 16, 70000, [] (int ch, int i) { return tone (ch, i + 77, 44100.0, 0.5); });
    // missing.wav is never written. Standing third of four, it shows that a failure keeps its
    // place among the JSON lines and does not stop the file after it.
    const juce::StringArray inputs { "loud.wav", "quiet voice.wav", "missing.wav", "mix.flac" };
    const juce::StringArray options { "--loudness", "-16", "--bits", "16" };

    juce::StringArray batchArgs (inputs);
    batchArgs.addArray ({ "--out-dir", "batch", "--jobs", "2", "--json" });
    batchArgs.addArray (options);
    const auto batch = render (batchArgs);
    ASSERT_EQ (batch.exitCode, 1) << batch.err; // the missing file
    const auto expected = jsonLines (batch.out);
    // The failed input has its line too, so four are expected; the comparisons by index below rest
    // on this.
    ASSERT_EQ (expected.size(), (size_t) inputs.size());

    // This machine as GNU parallel's ssh login ":", and plain local jobs.
    for (const juce::String how : { "--sshlogin 2/:", "--jobs 2" })
    {
        SCOPED_TRACE (how);
        // Each way of running gets its own folder, JSON file and error file, so the second pass
        // cannot be satisfied by what the first one wrote.
        const auto outDir = juce::String (how.contains ("ssh") ? "ssh" : "jobs");
        // `how` goes in unquoted on purpose: the shell has to split "--sshlogin 2/:" into an
        // option and its value. Paths are quoted because they may hold spaces.
        juce::String command = "cd " + quoted (dir.getFullPathName()) + " && " + quoted (KDV_RENDER_ACROSS) + " --out-dir "
                               + outDir + " --json " + outDir + ".jsonl " + how + " --render " + quoted (KDV_RENDER_TOOL);
        for (const auto& in : inputs)
            command << " " << quoted (in);
        command << " --";
        for (const auto& option : options)
            command << " " << quoted (option);
        command << " 2>" << outDir << ".err";

        // std::system returns a wait status, not an exit code, so it has to be taken apart with
        // the W macros before it is compared.
        const int status = std::system (command.toRawUTF8());
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 1) << file (outDir + ".err").loadFileAsString(); // one file failed

        const auto lines = jsonLines (file (outDir + ".jsonl").loadFileAsString());
        ASSERT_EQ (lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i)
        {
            ASSERT_FALSE (lines[i].is_discarded()) << "line " << i << " does not parse";
            // Only the name is worked out here, no file is touched: the leading slash makes the
            // input an absolute path for JUCE, and mix.flac becomes mix.wav. The failed input is
            // held to its output name as well.
            const auto name = juce::File::createFileWithoutCheckingPath ("/" + inputs[(int) i]).getFileNameWithoutExtension() + ".wav";
            EXPECT_EQ (lines[i].value ("out", ""), (outDir + "/" + name).toStdString());

            // The same figures as the batch's line; only the output folder differs.
            auto line = lines[i], reference = expected[i];
            line.erase ("out");
            reference.erase ("out");
            EXPECT_EQ (line, reference) << line.dump();

            // An input that failed, here missing.wav, has no output to compare.
            if (! reference.contains ("error"))
            {
                const auto written = file (outDir + "/" + name), fromBatch = file ("batch/" + name);
                ASSERT_TRUE (written.existsAsFile()) << name;
                EXPECT_TRUE (bytesOf (written) == bytesOf (fromBatch)) << name << " differs from the batch's";
            }
        }
    }
}

// Two inputs from different folders share the name take.wav, and outputs are named after the file
// alone, so both would become out/take.wav. Their levels differ, so one could not stand in for the
// other.
TEST_F (AcrossMachinesTest, InputsThatWouldWriteTheSameOutputAreRefusedBeforeAnything)
{
    file ("a").createDirectory();
    file ("b").createDirectory();
    writeWav (file ("a/take.wav"), 1, 48000.0, 4800, [] (int ch, int i) { return tone (ch, i, 48000.0, 0.5); });
    writeWav (file ("b/take.wav"), 1, 48000.0, 4800, [] (int ch, int i) { return tone (ch, i, 48000.0, 0.1); });

    const auto command = "cd " + quoted (dir.getFullPathName()) + " && " + quoted (KDV_RENDER_ACROSS)
                         + " --out-dir out --json out.jsonl --jobs 2 --render " + quoted (KDV_RENDER_TOOL)
                         + " a/take.wav b/take.wav 2>err.txt";
    const int status = std::system (command.toRawUTF8());
    ASSERT_TRUE (WIFEXITED (status));
    // Exit code 2 stands for a refusal of the whole run, against 1 in the test above, where the
    // run went through and one file failed.
    EXPECT_EQ (WEXITSTATUS (status), 2);
    EXPECT_TRUE (file ("err.txt").loadFileAsString().contains ("would both be rendered to \"out/take.wav\""))
        << file ("err.txt").loadFileAsString();
    // The refusal has to come before the script creates its output folder or its JSON file, not
    // merely before the first render.
    EXPECT_FALSE (file ("out").exists());
    EXPECT_FALSE (file ("out.jsonl").exists());
}

//==============================================================================
// The same recipe through a real ssh server ("otherbox": this machine, reached by ssh, so it
// shares the files as a remote on NFS would). Inputs must never change, outputs arrive whole.

class AcrossMachinesOverSshTest : public AcrossMachinesTest
{
protected:
    // The base goes first, since the server is given a folder inside the test's own. A server that
    // cannot start skips the test with the reason that start() returned; one that starts but does
    // not let the test log in fails it. Either way the test body does not run.
    void SetUp() override
    {
        AcrossMachinesTest::SetUp();
        const auto why = server.start (file ("ssh"));
        if (why.isNotEmpty())
            GTEST_SKIP() << "sshd cannot start here, so nothing runs across machines: " << why;
        ASSERT_EQ (std::system ((server.sshCommand() + " otherbox true").toRawUTF8()), 0) << "cannot log in to the test's sshd";
    }

    /** Starts the script in the test's folder, in its own process group (as a shell runs a
        command), with stderr in across.err and GNU parallel reaching machines through the server. */
    pid_t startAcross (const juce::StringArray& args)
    {
        std::vector<std::string> argv { KDV_RENDER_ACROSS };
        for (const auto& a : args)
            argv.push_back (a.toStdString());
        // Pointers are taken only once argv is complete. Adding a string can move the earlier ones
        // in memory, and pointers to them would then dangle. The environment below is built in the
        // same two steps.
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back (a.data());
        raw.push_back (nullptr);

        std::vector<std::string> env { "PARALLEL_SSH=" + server.sshCommand().toStdString() };
        // Copies this process's environment with two changes. An inherited PARALLEL_SSH is
        // dropped, so that the one set above is the only one. With pathFirst set, PATH gets it in
        // front: *e + 5 skips "PATH=", so /t/bin and PATH=/usr/bin give PATH=/t/bin:/usr/bin.
        for (char** e = environ; *e != nullptr; ++e)
            if (juce::String (*e).startsWith ("PATH=") && pathFirst.isNotEmpty())
                env.push_back ("PATH=" + pathFirst.toStdString() + ":" + (*e + 5));
            else if (! juce::String (*e).startsWith ("PARALLEL_SSH="))
                env.emplace_back (*e);
        std::vector<char*> rawEnv;
        for (auto& e : env)
            rawEnv.push_back (e.data());
        rawEnv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, file ("across.err").getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Relative names in the arguments, such as "out" or "take.wav", are resolved from the
        // test's folder. The change is made in the child only; the test process stays where it is.
        posix_spawn_file_actions_addchdir_np (&actions, dir.getFullPathName().toRawUTF8());
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid. A signal to -pid then reaches
        // the script and what it runs in that group, but not the test itself.
        posix_spawnattr_setpgroup (&attributes, 0);

        pid_t pid = -1;
        const auto status = posix_spawn (&pid, raw[0], &actions, &attributes, raw.data(), rawEnv.data());
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
        return status == 0 ? pid : -1;
    }

    // Waits without a time limit, then loads the run's standard error into `err` for the callers'
    // messages. A death by signal is reported as a shell would: SIGINT, 2, gives 130. A pid of -1
    // from a failed start gives -1 and leaves `err` as it was.
    int finish (pid_t pid)
    {
        int status = 0;
        if (pid <= 0 || ::waitpid (pid, &status, 0) != pid)
            return -1;
        err = file ("across.err").loadFileAsString();
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    int across (const juce::StringArray& args) { return finish (startAcross (args)); }

    /** The inputs' bytes, to show that no run changed them. */
    std::map<juce::String, juce::MemoryBlock> snapshot (const juce::StringArray& inputs) const
    {
        // Keyed by the names as given, so comparing two snapshots compares each input's bytes with
        // its own earlier ones.
        std::map<juce::String, juce::MemoryBlock> bytes;
        for (const auto& in : inputs)
            bytes[in] = bytesOf (file (in));
        return bytes;
    }

    /** Names in `folder`, hidden ones (a scratch folder) included. */
    juce::StringArray namesIn (const juce::String& folder) const
    {
        juce::StringArray names;
        for (const auto& f : file (folder).findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (f.getFileName());
        // Folders are listed in no fixed order; sorting lets callers compare with a literal list.
        // A folder that does not exist gives an empty one.
        names.sort (false);
        return names;
    }

    SshServer server;
    juce::String pathFirst; // a folder searched before PATH's, for the script and GNU parallel
    // Standard error of the last run that finish() waited for.
    juce::String err;
};

TEST_F (AcrossMachinesOverSshTest, AnyInputNameArrivesWholeAndNoInputChanges)
{
    file ("in").createDirectory();
    file ("abs").createDirectory();
    // Each name can break in a different place: spaces, both kinds of quotes, a variable and a
    // command substitution that no shell may expand, letters outside ASCII, a path that climbs out
    // of its folder, and an absolute path.
    const juce::StringArray inputs { "in/take 1.wav", "in/it's \"quoted\" $HOME `x`.wav", "in/naïve – ünï.wav", "in/../up one.wav",
                                     file ("abs/take abs.wav").getFullPathName() };
    // Length and phase both depend on k (30000 frames for the first, 50000 for the fifth), so two
    // outputs exchanged on the way would not pass for each other.
    for (int k = 0; k < inputs.size(); ++k)
        writeWav (file (inputs[k]), 2, 48000.0, 30000 + 5000 * k, [k] (int ch, int i) { return tone (ch, i + 1000 * k, 48000.0, 0.3); });
    const auto before = snapshot (inputs);

    juce::StringArray batchArgs (inputs);
    batchArgs.addArray ({ "--out-dir", "batch", "--format", "flac", "--json", "--loudness", "-16" });
    const auto batch = render (batchArgs);
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    const auto expected = jsonLines (batch.out);

    // Both names of this machine beside each other: ":" and the ssh alias.
    juce::StringArray args { "--out-dir", "out dir", "--json", "out.jsonl", "--format", "flac", "--sshlogin", "2/otherbox",
                             "--sshlogin", "1/:", "--render", KDV_RENDER_TOOL };
    args.addArray (inputs);
    args.addArray ({ "--", "--loudness", "-16" });
    ASSERT_EQ (across (args), 0) << err;

    const auto lines = jsonLines (file ("out.jsonl").loadFileAsString());
    ASSERT_EQ (lines.size(), (size_t) inputs.size()) << file ("out.jsonl").loadFileAsString();
    // Three jobs may run at once, two on otherbox and one here, and can end in any order; the
    // lines are still expected in the order of the inputs. "file" has to be the name exactly as it
    // was given, so "in/../up one.wav" stays unshortened, while its output is plain "up one.flac".
    for (int k = 0; k < inputs.size(); ++k)
    {
        const auto name = juce::File::createFileWithoutCheckingPath ("/" + inputs[k]).getFileNameWithoutExtension() + ".flac";
        SCOPED_TRACE (name);
        ASSERT_FALSE (lines[(size_t) k].is_discarded());
        EXPECT_EQ (lines[(size_t) k].value ("file", ""), inputs[k].toStdString());
        EXPECT_EQ (lines[(size_t) k].value ("out", ""), ("out dir/" + name).toStdString());
        auto line = lines[(size_t) k], reference = expected[(size_t) k];
        line.erase ("out");
        reference.erase ("out");
        EXPECT_EQ (line, reference);
        EXPECT_TRUE (bytesOf (file ("out dir/" + name)) == bytesOf (file ("batch/" + name))) << "differs from the batch's";
    }
    // The count includes hidden names, so a scratch folder left in the output folder would show up
    // here.
    EXPECT_EQ (namesIn ("out dir").size(), inputs.size()) << namesIn ("out dir").joinIntoString (" | ");
    EXPECT_TRUE (snapshot (inputs) == before) << "an input changed";
}

TEST_F (AcrossMachinesOverSshTest, RefusalsComeBeforeAnythingRuns)
{
    writeWav (file ("take 1.wav"), 1, 48000.0, 20000, [] (int ch, int i) { return tone (ch, i, 48000.0, 0.4); });
    writeWav (file ("take 2.wav"), 1, 48000.0, 20000, [] (int ch, int i) { return tone (ch, i, 48000.0, 0.2); });
    const juce::StringArray inputs { "take 1.wav", "take 2.wav" };
    const auto before = snapshot (inputs);
    file ("out").createDirectory();
    // Only the second output is in the way. The first could be rendered without harm, and yet the
    // refusal has to cover the whole run.
    file ("out/take 2.wav").replaceWithText ("the user's own file");

    struct Case
    {
        juce::StringArray args;
        juce::String message;
    };
    const juce::String renderTool = KDV_RENDER_TOOL;
    // The last two cases pass -y so that the existing file is no obstacle and the run gets as far
    // as the check they are about. In the third, otherbox can be reached, so a single unreachable
    // machine is enough to refuse.
    const std::vector<Case> cases {
        { { "--sshlogin", "otherbox", "--render", renderTool }, "\"out/take 2.wav\" already exists; add --overwrite (or -y) to replace it" },
        { { "--sshlogin", "otherbox", "--render", "/nowhere/kdv-render", "-y" }, "no kdv-render at \"/nowhere/kdv-render\" on \"otherbox\"" },
        { { "--sshlogin", "otherbox", "--sshlogin", "deadbox", "--render", renderTool, "-y" }, "cannot reach \"deadbox\" by ssh" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        juce::StringArray args { "--out-dir", "out", "--json", "out.jsonl" };
        args.addArray (c.args);
        args.addArray (inputs);
        EXPECT_EQ (across (args), 2) << err;
        EXPECT_TRUE (err.contains (c.message)) << err;
        EXPECT_EQ (namesIn ("out"), juce::StringArray ({ "take 2.wav" }));
        EXPECT_EQ (file ("out/take 2.wav").loadFileAsString(), "the user's own file");
        EXPECT_FALSE (file ("out.jsonl").exists());
        EXPECT_TRUE (snapshot (inputs) == before) << "an input changed";
    }

    // Told to, it replaces the file with the render.
    const auto batch = render ({ "take 1.wav", "take 2.wav", "--out-dir", "batch" });
    ASSERT_EQ (batch.exitCode, 0) << batch.err;
    // Here the permission to replace stands after "--", among the options for kdv-render, where
    // the cases above gave it to the script as -y. It has to lift the refusal from there too.
    ASSERT_EQ (across ({ "--out-dir", "out", "--json", "out.jsonl", "--sshlogin", "otherbox", "--render", renderTool, "take 1.wav",
                         "take 2.wav", "--", "--overwrite" }),
               0)
        << err;
    for (const auto& name : inputs)
        EXPECT_TRUE (bytesOf (file ("out/" + name)) == bytesOf (file ("batch/" + name))) << name;
    EXPECT_TRUE (snapshot (inputs) == before) << "an input changed";
}

TEST_F (AcrossMachinesOverSshTest, CtrlCLeavesOnlyWholeOutputsAndNoScratch)
{
    writeWav (file ("short.wav"), 1, 48000.0, 9600, [] (int ch, int i) { return tone (ch, i, 48000.0, 0.4); });
    writeWav (file ("long one.wav"), 2, 48000.0, 48000 * 60, [] (int ch, int i) { return tone (ch, i, 48000.0, 0.4); });
    const juce::StringArray inputs { "short.wav", "long one.wav" };
    const auto before = snapshot (inputs);
    // One-sample blocks keep the long file rendering long enough to be seen and interrupted.
    const juce::StringArray renderOptions { "--loudness", "-16", "--block", "1" };
    // Only the short file is rendered for reference, with the same options as the run to be
    // interrupted, since it is the only output that may be there afterwards.
    auto batchArgs = juce::StringArray { "short.wav", "--out-dir", "batch" };
    batchArgs.addArray (renderOptions);
    const auto batch = render (batchArgs); // as the run across below
    ASSERT_EQ (batch.exitCode, 0) << batch.err;

    // GNU parallel's job folders on the other machine (this one, by ssh): ~/.parallel/tmp/<host>-<pid>-<n>.
    char host[256] = {};
    ::gethostname (host, sizeof (host) - 1);
    const auto jobFolders = [&host]
    {
        juce::StringArray names;
        for (const auto& f : juce::File ("~/.parallel/tmp").findChildFiles (juce::File::findDirectories, false, juce::String (host) + "-*"))
            names.add (f.getFileName());
        return names;
    };
    // The job folders are under the home folder, which other runs of GNU parallel share, so those
    // already present are noted and left out of the check at the end.
    const auto foldersBefore = jobFolders();

    // With one job slot the files are taken one after the other, the long one second. That is the
    // job the "ret/2/2.wav" below looks for.
    juce::StringArray acrossArgs { "--out-dir", "out", "--json", "out.jsonl", "--sshlogin", "1/otherbox", "--render",
                                   KDV_RENDER_TOOL, "short.wav", "long one.wav", "--" };
    acrossArgs.addArray (renderOptions);
    const auto pid = startAcross (acrossArgs);
    // This has to stop the test on a failed start: with a pid of -1, the kill below would go to
    // process 1 instead of to a group.
    ASSERT_GT (pid, 0);

    // Once the long file is being rendered on the other machine, Ctrl-C (SIGINT to the group).
    const auto renderingLong = [] { return ! processesWith ("ret/2/2.wav").isEmpty(); };
    bool started = false;
    // Looks every 50 ms, 1200 times at most, so for about a minute before giving up.
    for (int tries = 0; tries < 1200 && ! started; ++tries)
        if (! (started = renderingLong()))
            ::usleep (50000);
    ASSERT_TRUE (started) << "the long file never started";
    ::kill (-pid, SIGINT);
    EXPECT_EQ (finish (pid), 130) << err;

    // The render on the other machine was started by sshd and is not in the group that got the
    // signal, so it may outlast the script a little. It gets about ten seconds to go.
    for (int tries = 0; tries < 200 && renderingLong(); ++tries)
        ::usleep (50000);
    EXPECT_FALSE (renderingLong()) << "kdv-render still runs: " << processesWith ("ret/2/2.wav").joinIntoString (" | ");

    // Only whole files in out: the short one, if it had arrived; never the long one or a scratch folder.
    for (const auto& name : namesIn ("out"))
    {
        EXPECT_EQ (name, "short.wav");
        EXPECT_TRUE (bytesOf (file ("out/" + name)) == bytesOf (file ("batch/short.wav")));
    }
    const auto lines = jsonLines (file ("out.jsonl").loadFileAsString());
    // One JSON line for each output that arrived: one if short.wav is there, none if the folder is
    // empty.
    EXPECT_EQ (lines.size(), (size_t) namesIn ("out").size()) << file ("out.jsonl").loadFileAsString();
    EXPECT_TRUE (snapshot (inputs) == before) << "an input changed";

    // A removal on the other machine that was under way when Ctrl-C came (the job before's
    // cleanup, whose ssh was stopped here) still ends there on its own: wait for it, bounded.
    const auto leftThere = [&]
    {
        auto left = jobFolders();
        for (const auto& name : foldersBefore)
            left.removeString (name);
        return left;
    };
    // About twenty seconds at most; it ends as soon as no folder of this run is left.
    for (int tries = 0; tries < 400 && ! leftThere().isEmpty(); ++tries)
        ::usleep (50000);
    EXPECT_TRUE (leftThere().isEmpty()) << "left on the other machine: " << leftThere().joinIntoString (" | ");
}

TEST_F (AcrossMachinesOverSshTest, AFileThatDoesNotTravelWholeIsAFailure)
{
    writeWav (file ("take.wav"), 1, 48000.0, 24000, [] (int ch, int i) { return tone (ch, i, 48000.0, 0.4); });
    const auto before = snapshot ({ "take.wav" });

    // Here, an rsync that fails to send, or damages what it brought back (into ./ret).
    file ("bin").createDirectory();
    pathFirst = file ("bin").getFullPathName();
    // `real` runs the true rsync and passes its failure on; `returning` picks out the copy back by
    // its last argument, ./ret. The first two faults damage the files after a good copy and still
    // exit with 0, so only a look at the files themselves can tell. The third exits with 23 before
    // anything is sent to ./in/.
    const juce::String real = "/usr/bin/rsync \"$@\" || exit\n", returning = "case \"$*\" in *' ./ret') ";
    const std::vector<std::pair<juce::String, juce::String>> faults {
        { real + returning + "truncate -s 100 ret/*/* ;; esac", "\"out/take.wav\" came back short from \"otherbox\" (100 of " },
        { real + returning + "rm -f ret/*/* ;; esac", "\"out/take.wav\" did not come back from \"otherbox\"" },
        { "case \"$*\" in *' ./in/'*) exit 23 ;; esac\n" + real, "\"take.wav\" did not reach \"otherbox\"" },
    };
    for (const auto& [fault, message] : faults)
    {
        SCOPED_TRACE (fault);
        // Written without a byte order mark and with plain newlines: either a mark before "#!" or
        // a carriage return after "/bin/sh" would keep the script from starting.
        file ("bin/rsync").replaceWithText ("#!/bin/sh\n" + fault + "\n", false, false, "\n");
        ASSERT_TRUE (file ("bin/rsync").setExecutePermission (true));
        // Removes the previous fault's line, so that the single line asserted below can only come
        // from this run.
        file ("out.jsonl").deleteFile();

        EXPECT_EQ (across ({ "--out-dir", "out", "--json", "out.jsonl", "--sshlogin", "otherbox", "--render", KDV_RENDER_TOOL,
                             "take.wav" }),
                   1)
            << err;
        const auto lines = jsonLines (file ("out.jsonl").loadFileAsString());
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_EQ (lines[0].value ("file", ""), "take.wav");
        EXPECT_EQ (lines[0].value ("out", ""), "out/take.wav");
        EXPECT_FALSE (lines[0].contains ("output")) << "figures of a file that did not arrive";
        EXPECT_TRUE (juce::String (lines[0].value ("error", "")).startsWith (message)) << lines[0].dump();
        // Neither a damaged file nor a scratch folder may stay. This also clears the way for the
        // next fault, whose run is not given --overwrite.
        EXPECT_TRUE (namesIn ("out").isEmpty()) << namesIn ("out").joinIntoString (" | ");
        EXPECT_TRUE (snapshot ({ "take.wav" }) == before) << "the input changed";
    }
}
