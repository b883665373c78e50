// Child processes and the temporary folder on Windows: CreateProcess with quoted arguments, a job object, a console handler.
#include "platform/ChildProcess.h"

#include "platform/SysUtils.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/WideStrings.h"

#include <filesystem>
#include <mutex>

#include <windows.h>

namespace ringtide {

namespace {

// What the console handler cleans up: the running child's job and the folder.
std::mutex CleanupLock;
// Borrowed from RunChildProcess, which owns the handle. It is set just before the child resumes
// and cleared before the handle is closed.
HANDLE RunningJob = nullptr;
std::wstring FolderToRemove;
bool HandlerInstalled = false;

// Windows calls this on a thread of its own, while the main thread may be waiting for the child.
// Holding CleanupLock throughout keeps RunChildProcess from closing the job handle while it is in
// use here.
BOOL WINAPI EndChildAndRemoveFolder(DWORD) {
    {
        const std::lock_guard<std::mutex> hold(CleanupLock);
        if (RunningJob != nullptr) TerminateJobObject(RunningJob, 1);
        if (!FolderToRemove.empty()) {
            std::error_code ignored;
            // The child's files may stay open for a moment after it ends.
            for (int attempt = 0; attempt < 20 && std::filesystem::exists(FolderToRemove, ignored); ++attempt) {
                std::filesystem::remove_all(FolderToRemove, ignored);
                // Twenty rounds of 25 ms bound the wait to about half a second of sleeping.
                if (std::filesystem::exists(FolderToRemove, ignored)) Sleep(25);
            }
            FolderToRemove.clear();
        }
    }
    // The next handler (an unfinished file's temporary), then the system's,
    // end the program as the event says.
    return FALSE;
}

// Registers the console handler once, however many children and folders follow. It takes
// CleanupLock itself, and std::mutex is not recursive, so callers must not hold the lock.
void InstallHandler() {
    const std::lock_guard<std::mutex> hold(CleanupLock);
    if (HandlerInstalled) return;
    HandlerInstalled = true;
    SetConsoleCtrlHandler(EndChildAndRemoveFolder, TRUE);
}

// Quotes one argument by the C runtime's rules, where backslashes are special only in front of a
// quote. Each round of the loop counts a run of backslashes, then looks at what follows it to
// decide how many to write.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    for (std::size_t i = 0;; ++i) {
        std::size_t backslashes = 0;
        while (i < argument.size() && argument[i] == L'\\') {
            ++i;
            ++backslashes;
        }
        if (i == argument.size()) {
            out.append(backslashes * 2, L'\\');
            break;
        }
        if (argument[i] == L'"') {
            // Doubling keeps the backslashes and one more escapes the quote: a single backslash
            // before a quote becomes three backslashes and the quote.
            out.append(backslashes * 2 + 1, L'\\');
            out += L'"';
        } else {
            out.append(backslashes, L'\\');
            out += argument[i];
        }
    }
    return out + L"\"";
}

// Owns a handle and closes it at the end of the scope, also when an exception leaves it. Both null
// and INVALID_HANDLE_VALUE count as no handle, since CreateJobObjectW fails with the one and
// CreateFileW with the other. Copying is barred because two owners would close the same handle
// twice.
class THandle {
public:
    explicit THandle(HANDLE handle = nullptr) : FHandle(handle) {}
    ~THandle() {
        if (FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const { return FHandle; }

private:
    HANDLE FHandle;
};

}  // namespace

std::wstring QuotedCommandLine(const std::vector<std::string>& arguments) {
    std::wstring line;
    // An empty first argument adds a pair of quotes, so the line is no longer empty and the
    // separating blank still comes before the second.
    for (const std::string& a : arguments) line += (line.empty() ? L"" : L" ") + Quoted(Utf16(a));
    return line;
}

// Runs a program to its end or to the timeout, without a shell. The child starts suspended, joins
// a job, is made known to the console handler and only then runs. Failure to start or to wait
// throws; a timeout is an ordinary result.
TChildExit RunChildProcess(const std::vector<std::string>& arguments, std::optional<double> timeoutSeconds) {
    if (arguments.empty() || arguments.front().empty()) throw Exception("cannot run a program without a name");
    const std::string& name = arguments.front();
    // A batch file runs through the command interpreter, which would read
    // the arguments again: that is a shell, which the scaler must not get
    // unasked.
    const std::string ext = UpperCase(ExtractFileExt(name));
    if (ext == "BAT" || ext == "CMD")
        throw Exception("cannot run " + name + ": a batch file needs the command interpreter; name cmd.exe /c and the file if that is meant");
    std::wstring commandLine = QuotedCommandLine(arguments);

    // The TRUE makes handles opened with these attributes inheritable; without it the child could
    // not use the NUL handles as its standard streams.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    THandle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr));
    HANDLE ourErrors = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE errors = nullptr;
    if (ourErrors != nullptr && ourErrors != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), ourErrors, GetCurrentProcess(), &errors, 0, TRUE, DUPLICATE_SAME_ACCESS);
    THandle output(errors != nullptr
                       ? errors
                       : CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr));

    THandle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing the last handle to the job ends the processes in it, so the child does not outlive
    // this program even if it dies without cleaning up.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job.Get() != nullptr) SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    // The child's standard output joins its errors on our error stream, which keeps our own
    // standard output free of it.
    startup.hStdOutput = output.Get();
    startup.hStdError = output.Get();
    PROCESS_INFORMATION process{};
    InstallHandler();
    // CreateProcessW may write into the command line, hence the mutable buffer. CREATE_SUSPENDED
    // holds the child back until it is in the job; otherwise it could start processes of its own
    // outside it.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &process))
        throw Exception("cannot run " + name + ": " + SystemErrorText(GetLastError()));
    THandle processHandle(process.hProcess), thread(process.hThread);
    if (job.Get() != nullptr) AssignProcessToJobObject(job.Get(), process.hProcess);
    {
        const std::lock_guard<std::mutex> hold(CleanupLock);
        RunningJob = job.Get();
    }
    ResumeThread(process.hThread);

    DWORD wait = INFINITE;
    // Rounded to whole milliseconds, 1.5 seconds giving 1500. The cap is one below INFINITE
    // (4294967295), so a huge timeout does not turn into an endless wait.
    if (timeoutSeconds) wait = static_cast<DWORD>(std::min(*timeoutSeconds * 1000 + 0.5, 4294967294.0));
    const DWORD waited = WaitForSingleObject(process.hProcess, wait);
    // Read at once, because the calls that follow can overwrite the thread's last error.
    const DWORD waitError = GetLastError();
    {
        const std::lock_guard<std::mutex> hold(CleanupLock);
        RunningJob = nullptr;
    }
    // What it left running goes with it.
    if (job.Get() != nullptr) TerminateJobObject(job.Get(), 1);
    if (waited == WAIT_FAILED) throw Exception("cannot wait for " + name + ": " + SystemErrorText(waitError));
    const bool ended = waited == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process.hProcess, 1);
        // Termination is only requested by the calls above; waiting here means the child has
        // really ended when the caller hears of the timeout.
        WaitForSingleObject(process.hProcess, INFINITE);
        return {TChildExit::TKind::TimedOut, 0};
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // Codes above the int range come out negative: 0xC0000005 is returned as -1073741819.
    return {TChildExit::TKind::Exited, static_cast<int>(code)};
}

std::string SignalName(int signal) { return "signal " + std::to_string(signal); }

// Makes a new folder under the system's temporary path and registers it for removal by Remove or
// by the console handler.
TTemporaryFolder::TTemporaryFolder(const std::string& prefix) {
    wchar_t base[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, base);
    if (n == 0 || n > MAX_PATH) throw EFCreateError("Cannot create a temporary folder", SystemErrorText(GetLastError()));
    for (unsigned attempt = 0;; ++attempt) {
        // Ticks and process id make the name differ between runs and processes. The attempt number
        // changes the low bits, so a name already taken leads to another one in the next round.
        const unsigned long long tag = (GetTickCount64() * 2654435761ULL) ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^ attempt;
        const std::wstring folder = base + Utf16(prefix) + L"." + std::to_wstring(tag % 100000000ULL);
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            FPath = Utf8(folder) + "\\";
            // Called before the lock is taken below, since InstallHandler locks the same mutex.
            InstallHandler();
            const std::lock_guard<std::mutex> hold(CleanupLock);
            FolderToRemove = folder;
            return;
        }
        const DWORD error = GetLastError();
        // Only a name already taken is worth another try; other errors would repeat, so they throw
        // at once.
        if (error != ERROR_ALREADY_EXISTS || attempt > 100)
            throw EFCreateError("Cannot create a temporary folder in " + Utf8(base), SystemErrorText(error));
    }
}

TTemporaryFolder::~TTemporaryFolder() { Remove(); }

// Deletes the folder and returns a line for what could not be removed, empty on success. Taking
// the path out of the shared slot under the lock means one caller does the work: a second call,
// the destructor after an explicit Remove, or a call after the console handler finds nothing to
// do.
std::vector<std::string> TTemporaryFolder::Remove() {
    std::wstring folder;
    {
        const std::lock_guard<std::mutex> hold(CleanupLock);
        folder.swap(FolderToRemove);
    }
    std::vector<std::string> left;
    if (folder.empty()) return left;
    // remove_all removes a link or junction itself, not what it leads to; a
    // name that no longer leads to a folder is left alone.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(folder, error);
    if (!error && status.type() != std::filesystem::file_type::directory) {
        left.push_back(Utf8(folder) + ": no longer the folder made here; left alone");
        return left;
    }
    std::filesystem::remove_all(folder, error);
    if (error) left.push_back(Utf8(folder) + ": " + error.message());
    return left;
}

}  // namespace ringtide
