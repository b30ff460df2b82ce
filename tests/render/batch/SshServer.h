#pragma once

// A real OpenSSH server for tests: sshd run as the current user on a free port of 127.0.0.1,
// with a host key and an authorized key made in the test's own folder, reached through the
// ssh_config alias "otherbox". It shares this machine's files, as a remote on NFS would.

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class SshServer
{
public:
    /** Starts the server in `folder`; why it could not, or an empty string. */
    juce::String start (const juce::File& folder)
    {
        home = folder;
        if (! home.createDirectory())
            return "cannot create " + home.getFullPathName();

        const auto sshd = juce::File ("/usr/sbin/sshd");
        if (! sshd.existsAsFile())
            return "no /usr/sbin/sshd (scripts/deps.sh installs openssh-server)";

        // As root, sshd wants its privilege separation folder.
        if (::geteuid() == 0)
            ::mkdir ("/run/sshd", 0755);

        for (const auto* key : { "host_key", "user_key" })
            if (! shell ("ssh-keygen -q -t ed25519 -N '' -C kdv-test -f " + path (key).getFullPathName()))
                return "ssh-keygen failed";
        path ("user_key.pub").copyFileTo (path ("authorized_keys"));

        const auto* user = ::getpwuid (::geteuid());
        if (user == nullptr)
            return "this user has no name";

        // A port that was free a moment ago; another program may take it first, so try a few.
        for (int attempt = 0; attempt < 5 && pid <= 0; ++attempt)
        {
            port = freePort();
            writeConfigs (user->pw_name);
            pid = launch();
            if (pid > 0 && ! waitUntilListening())
                stop();
        }
        if (pid <= 0)
            return "sshd did not start: " + path ("sshd.log").loadFileAsString().trim();
        return {};
    }

    ~SshServer() { stop(); }

    /** The ssh command that knows the alias "otherbox" (and "deadbox", where nothing listens). */
    juce::String sshCommand() const { return "ssh -F " + path ("ssh_config").getFullPathName(); }

    void stop()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
        pid = -1;
    }

private:
    juce::File path (const char* name) const { return home.getChildFile (name); }

    static bool shell (const juce::String& command) { return std::system (command.toRawUTF8()) == 0; }

    static int freePort()
    {
        const int s = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t size = sizeof (address);
        int found = 0;
        if (s >= 0 && ::bind (s, (sockaddr*) &address, size) == 0 && ::getsockname (s, (sockaddr*) &address, &size) == 0)
            found = ntohs (address.sin_port);
        if (s >= 0)
            ::close (s);
        return found;
    }

    void writeConfigs (const juce::String& user) const
    {
        path ("sshd_config").replaceWithText ("ListenAddress 127.0.0.1\n"
                                              "Port " + juce::String (port) + "\n"
                                              "HostKey " + path ("host_key").getFullPathName() + "\n"
                                              "AuthorizedKeysFile " + path ("authorized_keys").getFullPathName() + "\n"
                                              "PidFile none\n"
                                              "StrictModes no\n"
                                              "UsePAM no\n"
                                              "PasswordAuthentication no\n"
                                              "KbdInteractiveAuthentication no\n"
                                              "PermitRootLogin prohibit-password\n"
                                              "LogLevel ERROR\n",
                                              false, false, "\n");

        // The host key is known ahead, so the client checks it strictly.
        const auto hostKey = path ("host_key.pub").loadFileAsString().trim().upToLastOccurrenceOf (" ", false, false);
        path ("known_hosts").replaceWithText ("otherbox " + hostKey + "\n", false, false, "\n");

        juce::String client;
        for (const auto& [alias, toPort] : { std::pair { "otherbox", port }, std::pair { "deadbox", freePort() } })
            client << "Host " << alias << "\n"
                   << "  HostName 127.0.0.1\n  Port " << toPort << "\n  User " << user << "\n"
                   << "  IdentityFile " << path ("user_key").getFullPathName() << "\n  IdentitiesOnly yes\n"
                   << "  HostKeyAlias " << alias << "\n"
                   << "  UserKnownHostsFile " << path ("known_hosts").getFullPathName() << "\n"
                   << "  StrictHostKeyChecking yes\n  BatchMode yes\n  ConnectTimeout 10\n  LogLevel ERROR\n";
        path ("ssh_config").replaceWithText (client, false, false, "\n");
    }

    pid_t launch() const
    {
        const std::string config = path ("sshd_config").getFullPathName().toStdString();
        std::vector<std::string> argv { "/usr/sbin/sshd", "-D", "-e", "-f", config };
        std::vector<char*> raw;
        for (auto& a : argv)
            raw.push_back (a.data());
        raw.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, path ("sshd.log").getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t child = -1;
        const auto status = posix_spawn (&child, raw[0], &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        return status == 0 ? child : -1;
    }

    /** Waits (at most about ten seconds) until the port takes connections; false when sshd ended. */
    bool waitUntilListening()
    {
        for (int tries = 0; tries < 400; ++tries)
        {
            if (::waitpid (pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
                return false;
            }

            const int s = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            address.sin_port = htons ((uint16_t) port);
            const bool connected = s >= 0 && ::connect (s, (sockaddr*) &address, sizeof (address)) == 0;
            if (s >= 0)
                ::close (s);
            if (connected)
                return true;
            ::usleep (25000);
        }
        return false;
    }

    juce::File home;
    int port = 0;
    pid_t pid = -1;
};
