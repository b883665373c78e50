// The spinner's position rules, the same for every toolkit: held within
// Min..Max once the window exists, read from the associate's text, stepped.
#include "platform/ComCtrls.h"

#include "platform/StdCtrls.h"

#include <algorithm>
#include <charconv>

namespace ringtide {

std::int16_t TUpDown::Clamp(int value) const {
    return static_cast<std::int16_t>(std::clamp(value, static_cast<int>(FMin), static_cast<int>(std::max(FMin, FMax))));
}

std::optional<std::int16_t> TUpDown::ParsePosition(const std::string& text) const {
    // Leading blanks and a sign are allowed, nothing may follow the digits;
    // digit grouping is taken out first when the spinner writes it.
    std::string digits;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    for (; i < text.size(); ++i)
        if (!(FThousands && text[i] == ',')) digits += text[i];
    if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
    long value = 0;
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (digits.empty() || error != std::errc() || end != last) return std::nullopt;
    if (value < FMin || value > FMax) return std::nullopt;
    return static_cast<std::int16_t>(value);
}

std::string TUpDown::FormatPosition(std::int16_t value) const {
    const std::string digits = std::to_string(value < 0 ? -static_cast<int>(value) : static_cast<int>(value));
    std::string text = value < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (FThousands && i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::int16_t TUpDown::Position() {
    if (HandleAllocated() && FAssociate != nullptr)
        if (const auto parsed = ParsePosition(FAssociate->Text())) FPosition = *parsed;
    return FPosition;
}

void TUpDown::SetPosition(std::int16_t value) {
    if (!HandleAllocated()) {
        FPosition = value;
        return;
    }
    FPosition = Clamp(value);
    WriteAssociate();
}

void TUpDown::SetMin(std::int16_t value) {
    FMin = value;
    if (HandleAllocated()) FPosition = Clamp(FPosition);
}

void TUpDown::SetMax(std::int16_t value) {
    FMax = value;
    if (HandleAllocated()) FPosition = Clamp(FPosition);
}

void TUpDown::Step(int direction) {
    const int current = Position();
    int next = current + direction * FIncrement;
    if (FWrap) {
        if (next > FMax) next = FMin;
        if (next < FMin) next = FMax;
    }
    next = Clamp(next);
    // At a bound without wrapping nothing moves and nothing is written.
    if (next == current) return;
    FPosition = static_cast<std::int16_t>(next);
    WriteAssociate();
}

}  // namespace ringtide
