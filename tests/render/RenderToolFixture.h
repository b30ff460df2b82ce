#pragma once

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace juce
{
// Failure messages show the lines, not the array's bytes.
inline void PrintTo (const StringArray& lines, std::ostream* os) { *os << "[" << lines.joinIntoString (" | ") << "]"; }
} // namespace juce

/** Runs kdv-render in a fresh directory per test and reads and writes the audio files it
    works on. stdout and stderr go to files, so a run can also be interrupted mid-way. */
class RenderToolTest : public ::testing::Test
{
protected:
    struct Run
    {
        int exitCode = -1;     // the exit status, or 128 + signal
        juce::String out, err;

        juce::StringArray errLines() const { return juce::StringArray::fromLines (err.trimEnd()); }

        /** The stderr lines of one kind: "error" or "warning". */
        juce::StringArray errLines (const juce::String& kind) const
        {
            juce::StringArray lines;
            for (const auto& line : errLines())
                if (line.startsWith ("kdv-render: " + kind + ": "))
                    lines.add (line);
            return lines;
        }
    };

    void SetUp() override
    {
        // A clean directory per test, so tests can run in parallel.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto name = (juce::String (info->test_suite_name()) + "." + info->name()).replaceCharacter ('/', '_');
        dir = juce::File (KDV_RENDER_TEST_DIR).getChildFile (name);
        dir.deleteRecursively();
        ASSERT_TRUE (dir.createDirectory());
    }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    /** Starts the tool in the test's directory; returns its process id. `environment` is added
        to this process's own. */
    pid_t start (const juce::StringArray& args, const std::vector<std::string>& environment)
    {
        return start (args, -1, -1, environment);
    }

    /** The same, with standard input `stdinFd` when given (else `standardInput`, if set) and
        standard output `stdoutFd` when given, else a file. */
    pid_t start (const juce::StringArray& args, int stdinFd = -1, int stdoutFd = -1,
                 const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> argv = userSwitch;
        argv.push_back (tool);
        for (const auto& a : args)
            argv.push_back (a.toStdString());

        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back (a.data());
        raw.push_back (nullptr);

        // The variables given replace this process's of the same name.
        auto variables = environment;
        variables.insert (variables.end(), userEnvironment.begin(), userEnvironment.end());
        const auto given = [&variables] (const char* v)
        {
            for (const auto& mine : variables)
                if (std::strncmp (v, mine.c_str(), mine.find ('=') + 1) == 0)
                    return true;
            return false;
        };

        std::vector<char*> envp;
        for (char** v = environ; *v != nullptr; ++v)
            if (! given (*v))
                envp.push_back (*v);
        for (auto& v : variables)
            envp.push_back (v.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        if (stdinFd >= 0)
            posix_spawn_file_actions_adddup2 (&actions, stdinFd, STDIN_FILENO);
        else if (standardInput != juce::File())
            posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, standardInput.getFullPathName().toRawUTF8(), O_RDONLY, 0);
        if (stdoutFd >= 0)
            posix_spawn_file_actions_adddup2 (&actions, stdoutFd, STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, file ("stdout.txt").getFullPathName().toRawUTF8(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (standardError >= 0)
            posix_spawn_file_actions_adddup2 (&actions, standardError, STDERR_FILENO);
        else
            posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, file ("stderr.txt").getFullPathName().toRawUTF8(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np (&actions, dir.getFullPathName().toRawUTF8());

        pid_t pid = -1;
        const auto status = posix_spawn (&pid, raw[0], &actions, nullptr, raw.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);
        return status == 0 ? pid : -1;
    }

    Run wait (pid_t pid)
    {
        Run run;
        int status = 0;

        if (pid > 0 && waitpid (pid, &status, 0) == pid)
            run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);

        run.out = file ("stdout.txt").loadFileAsString();
        run.err = file ("stderr.txt").loadFileAsString();
        file ("stdout.txt").deleteFile();
        file ("stderr.txt").deleteFile();
        return run;
    }

    Run render (const juce::StringArray& args) { return wait (start (args)); }

    /** How many files the running tool has staged (open, not yet given their name) under
        `folder` (the test's directory by default): unnamed ones, or the fallback's hidden
        temporaries. */
    int stagedFilesOpen (pid_t pid, const juce::File& folder = {}) const
    {
        const auto under = (folder == juce::File() ? dir : folder).getFullPathName() + "/";
        int count = 0;
        for (const auto& fd : juce::File ("/proc/" + juce::String (pid) + "/fd").findChildFiles (juce::File::findFiles, false, "*"))
        {
            const auto target = fd.getLinkedTarget().getFullPathName();
            if (target.startsWith (under) && (target.endsWith (" (deleted)") || target.contains (".partial-")))
                ++count;
        }
        return count;
    }

    /** The environment for start() that has the run interrupted (SIGINT) from inside, at the
        moment it has written into `files` of its temporary outputs, each still unfinished. */
    std::vector<std::string> interruptAtWritesInto (int files) const
    {
        interruptLog().deleteFile();
        return { "LD_PRELOAD=" KDV_WRITE_GATE, "KDV_GATE_INTERRUPT_AFTER_FILES=" + std::to_string (files),
                 "KDV_GATE_LOG=" + interruptLog().getFullPathName().toStdString() };
    }

    /** The environment for start() that has the run interrupted (SIGINT) from inside as it
        first writes into the `file`th of its temporary outputs, holding none of them. */
    std::vector<std::string> interruptAtFile (int file) const
    {
        interruptLog().deleteFile();
        return { "LD_PRELOAD=" KDV_WRITE_GATE, "KDV_GATE_INTERRUPT_AT_FILE=" + std::to_string (file),
                 "KDV_GATE_LOG=" + interruptLog().getFullPathName().toStdString() };
    }

    /** The temporary outputs that run had written into when it was interrupted. */
    juce::StringArray partialFilesWrittenBeforeTheInterrupt() const
    {
        juce::StringArray names;
        names.addLines (interruptLog().loadFileAsString().trimEnd());
        names.removeEmptyStrings();
        return names;
    }

    /** For the tests of file permissions, which do not stop root: from here on the tool runs
        as an unprivileged user. As root that is "nobody", through setpriv, in a directory of
        its own under /tmp that it owns (the build tree may not be open to it), with its own
        copy of the tool; otherwise it is this process's user. False, with the reason in
        `whyNot`, where root has no such user to become. */
    bool runAsUnprivilegedUser (std::string& whyNot)
    {
        if (::geteuid() != 0)
            return true;

        const auto* nobody = ::getpwnam ("nobody");
        if (nobody == nullptr || nobody->pw_uid == 0)
        {
            whyNot = "running as root, and there is no user \"nobody\" to run the tool as";
            return false;
        }

        const juce::File setpriv ("/usr/bin/setpriv");
        if (! setpriv.existsAsFile())
        {
            whyNot = "running as root, and there is no /usr/bin/setpriv to run the tool as \"nobody\"";
            return false;
        }

        char base[] = "/tmp/kdv-render-unprivileged-XXXXXX";
        if (::mkdtemp (base) == nullptr)
        {
            ADD_FAILURE() << "mkdtemp: " << std::strerror (errno);
            return false;
        }

        privateBase = juce::File (base);
        const auto copy = privateBase.getChildFile ("kdv-render");
        const auto work = privateBase.getChildFile ("work");
        const bool ready = ::chmod (base, 0755) == 0 && juce::File (tool).copyFileTo (copy)
                           && ::chmod (copy.getFullPathName().toRawUTF8(), 0755) == 0 && work.createDirectory()
                           && ::chown (work.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid) == 0;
        if (! ready)
        {
            ADD_FAILURE() << "cannot prepare " << base << " for the user nobody: " << std::strerror (errno);
            return false;
        }

        // A sanitizer's suppressions file must be readable by the user too: a copy here.
        for (const auto* name : { "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS" })
        {
            const juce::String options (std::getenv (name) != nullptr ? std::getenv (name) : "");
            const auto path = options.fromFirstOccurrenceOf ("suppressions=", false, false).upToFirstOccurrenceOf (":", false, false);
            if (path.isEmpty())
                continue;

            const auto suppressions = privateBase.getChildFile (juce::String (name) + ".supp");
            if (! juce::File (path).copyFileTo (suppressions) || ::chmod (suppressions.getFullPathName().toRawUTF8(), 0644) != 0)
            {
                ADD_FAILURE() << "cannot copy the suppressions file " << path;
                return false;
            }
            userEnvironment.push_back (name + ("=" + options.replace ("suppressions=" + path, "suppressions=" + suppressions.getFullPathName()).toStdString()));
        }

        tool = copy.getFullPathName().toStdString();
        dir = work;
        userSwitch = { setpriv.getFullPathName().toStdString(), "--reuid=" + std::to_string (nobody->pw_uid),
                       "--regid=" + std::to_string (nobody->pw_gid), "--clear-groups", "--" };
        return true;
    }

    void TearDown() override
    {
        if (privateBase != juce::File())
            privateBase.deleteRecursively();
    }

    /** Files the tool left in the test directory under a temporary name. */
    juce::StringArray leftovers() const
    {
        juce::StringArray names;
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, true, "*partial*"))
            names.add (f.getFileName());
        return names;
    }

public:
    //==============================================================================
    enum class Format { wav, aiff, flac };

    /** Writes an audio file whose sample (ch, i) is gen (ch, i). */
    static void writeAudio (const juce::File& f, Format format, int numChannels, double sampleRate, int bits, int numFrames,
                            const std::function<float (int, int)>& gen)
    {
        f.deleteFile();
        std::unique_ptr<juce::AudioFormat> fmt;
        switch (format)
        {
            case Format::wav:  fmt = std::make_unique<juce::WavAudioFormat>(); break;
            case Format::aiff: fmt = std::make_unique<juce::AiffAudioFormat>(); break;
            case Format::flac: fmt = std::make_unique<juce::FlacAudioFormat>(); break;
        }

        auto stream = std::make_unique<juce::FileOutputStream> (f);
        ASSERT_TRUE (stream->openedOk());
        std::unique_ptr<juce::AudioFormatWriter> writer (fmt->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();

        juce::AudioBuffer<float> buffer (numChannels, 4096);
        for (int start = 0; start < numFrames; start += buffer.getNumSamples())
        {
            const int n = std::min (buffer.getNumSamples(), numFrames - start);
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, gen (ch, start + i));
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, n));
        }
    }

    static void writeWav (const juce::File& f, int numChannels, double sampleRate, int numFrames,
                          const std::function<float (int, int)>& gen)
    {
        writeAudio (f, Format::wav, numChannels, sampleRate, 24, numFrames, gen);
    }

protected:
    struct Audio
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0;
        int bitsPerSample = 0;
        bool isFloat = false;
        bool ok = false;
    };

    static Audio readAudio (const juce::File& f)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        formats.registerFormat (new juce::FlacAudioFormat(), false); // not among the shared code's basic formats
        Audio audio;
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));

        if (reader == nullptr)
            return audio;

        audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
        audio.sampleRate = reader->sampleRate;
        audio.bitsPerSample = (int) reader->bitsPerSample;
        audio.isFloat = reader->usesFloatingPointData;
        audio.ok = true;
        return audio;
    }

    /** The number after `label` on the summary line that starts with `row`, e.g.
        summaryNumber (out, "input", "peak") for "  input  peak -6.0 dBFS, ...". */
    static double summaryNumber (const juce::String& summary, const juce::String& row, const juce::String& label)
    {
        for (const auto& line : juce::StringArray::fromLines (summary))
            if (line.trim().startsWith (row + " "))
                return line.fromFirstOccurrenceOf (label + " ", false, false).getDoubleValue();

        ADD_FAILURE() << "no summary row " << row << " in:\n" << summary;
        return 0.0;
    }

    juce::File dir;
    juce::File standardInput; // what the tool reads as standard input, if set
    int standardError = -1;   // where the tool's stderr goes, if not to a file (e.g. a terminal)

private:
    juce::File interruptLog() const { return dir.getParentDirectory().getChildFile (dir.getFileName() + ".interrupt.log"); }

    std::string tool = KDV_RENDER_TOOL;
    std::vector<std::string> userSwitch;  // a command that runs the tool as another user
    std::vector<std::string> userEnvironment; // what that user's run needs changed
    juce::File privateBase;                // the unprivileged user's directory, removed after the test
};
