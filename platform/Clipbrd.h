// The system clipboard.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ringtide {

// A content format: its MIME type and its bytes.
using TClipboardFormat = std::pair<std::string, std::string>;

class TClipboard {
public:
    // Puts one content on the clipboard in the given formats, and nothing
    // else, replacing what it held; a program pasting picks the format.
    void SetFormats(const std::vector<TClipboardFormat>& formats);
    // The bytes the clipboard holds in a format; empty when it has none.
    std::string AsFormat(const std::string& mimeType) const;
    std::vector<std::string> Formats() const;
};

TClipboard* Clipboard();

}  // namespace ringtide
