// Exceptions with a person-readable message, message formatting and the millisecond tick count.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ringtide {

// Base of every failure the program reports: Message() is what the user is shown.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

class EOutOfResources : public Exception { using Exception::Exception; };
class EStreamError : public Exception { using Exception::Exception; };
// Message() is what the window shows; Reason() the system's reason, when known.
class EFCreateError : public EStreamError {
public:
    explicit EFCreateError(std::string message, std::string reason = {})
        : EStreamError(std::move(message)), FReason(std::move(reason)) {}
    const std::string& Reason() const noexcept { return FReason; }

private:
    std::string FReason;
};
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EInvalidGraphic : public Exception { using Exception::Exception; };
class EInvalidGraphicOperation : public Exception { using Exception::Exception; };

// Replaces each "%s" of pattern with arg, as the program's message texts expect.
std::string Format(std::string_view pattern, std::string_view arg);

// Milliseconds since an arbitrary start; wraps after 2^32 ms, so callers take
// differences as unsigned 32-bit values.
std::uint32_t GetTickCount();

// Replaces the tick source, for tests that need a slow or wrapping clock;
// an empty function restores the real one.
void SetTickCountSource(std::function<std::uint32_t()> source);

// The file name without its last extension; that extension without its dot;
// the name without its folder; its folder, ending in "/" (empty for a bare
// name); and the text in upper case (ASCII letters; others kept).
std::string ChangeFileExtToNone(const std::string& fileName);
std::string ExtractFileExt(const std::string& fileName);
std::string ExtractFileName(const std::string& path);
std::string ExtractFilePath(const std::string& path);
std::string UpperCase(std::string text);

// The path made absolute against the current folder, as the system's
// bytes; unchanged when it already is, or when the current folder cannot
// be told.
std::string ExpandFileName(const std::string& path);

// The running executable's folder (ending in a separator) and its file name
// with extension, as the system's bytes; both empty when the system cannot
// tell where the executable is.
std::string ExecutableFolder();
std::string ExecutableFileName();

// Whether we may make new files in the folder.
bool FolderIsWritable(const std::string& folder);

}  // namespace ringtide
