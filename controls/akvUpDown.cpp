// Restoring and storing the spinner's position.
#include "controls/akvUpDown.h"

namespace ringtide {

void TakvUpDown::Loaded() {
    TUpDown::Loaded();
    if (IsDesigning() || FSetting) return;
    if (FNamedAs.empty()) FNamedAs = Name();
    FSetting = std::make_unique<TRegistryInteger>(FNamedAs, Position());
    try {
        // The position is 16 bits: the stored value's low 16 bits, as a
        // signed number. The window, once made, holds it within Min..Max.
        SetPosition(static_cast<std::int16_t>(static_cast<std::uint16_t>(FSetting->Value)));
    } catch (const std::exception&) {
        // The layout's position stays.
    }
}

TakvUpDown::~TakvUpDown() {
    if (!FSetting) return;
    // Without a window the position is not read from the edit box: a size
    // typed after the last draw is not stored.
    FSetting->Value = Position();
    FSetting.reset();
}

}  // namespace ringtide
