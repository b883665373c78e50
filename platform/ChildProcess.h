// Running another program without a shell, and a private folder of temporary files that goes on every exit.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ringtide {

// How a child process ended.
struct TChildExit {
    enum class TKind { Exited, Signalled, TimedOut };
    TKind Kind = TKind::Exited;
    int Code = 0;  // the exit status, or the signal that ended it
};

// Runs arguments[0], found as the system finds programs (the PATH, unless
// the name holds a folder), with the other arguments exactly as given: no
// shell sees them. It reads nothing (its standard input is the null device)
// and its output and errors both go to our standard error, so that our
// standard output stays the caller's. It runs in a process group of its
// own; when it outlives timeoutSeconds, the whole group is killed, and
// when it ends, what it left in its group is. On Linux the caller becomes
// a subreaper, so that what the child left outside its group (setsid, a
// double fork) comes back to it and is killed too. Raises
// Exception ("cannot run <name>: <reason>") when it cannot be started.
TChildExit RunChildProcess(const std::vector<std::string>& arguments, std::optional<double> timeoutSeconds);

// The system's name of a signal ("Segmentation fault").
std::string SignalName(int signal);

// A new folder that only we may read, in the system's folder for temporary
// files. It is removed with everything in it by Remove(), when the object
// goes, and when SIGINT, SIGTERM or SIGHUP (Ctrl+C or Ctrl+Break, or the
// console closing, on Windows) end the program meanwhile; a child process
// running then is ended first. One at a time.
//
// Removing touches only what lies inside the folder made: a link in it is
// removed itself, never what it points to, and when the folder's name no
// longer leads to that folder (a link or another folder put in its place)
// the name is left alone. Entries a child made read-only are made writable
// first.
class TTemporaryFolder {
public:
    // Raises EFCreateError when the folder cannot be made.
    explicit TTemporaryFolder(const std::string& prefix);
    ~TTemporaryFolder();
    TTemporaryFolder(const TTemporaryFolder&) = delete;
    TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;

    // The folder, ending in a separator.
    const std::string& Path() const { return FPath; }

    // Removes the folder now; each entry that could not be removed comes
    // back as "<path>: <reason>", for the caller to say. Once only.
    std::vector<std::string> Remove();

private:
    std::string FPath;
};

}  // namespace ringtide
