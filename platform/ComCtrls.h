// Up-down spinner attached to an edit box.
#pragma once

#include "platform/Controls.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ringtide {

class TEdit;

enum class TUDOrientation { udHorizontal, udVertical };
enum class TUDAlignButton { udLeft, udRight };

// The spinner's position is a 16-bit number. Without a window it is kept as
// given; once the window exists it is held within Min..Max, and every set or
// step writes it into the associated edit box as decimal text. Reading the
// position first takes the edit box's text when that is an integer within
// Min..Max. The arrow buttons and the Up and Down keys in the edit box step it.
class TUpDown : public TWinControl {
public:
    explicit TUpDown(TComponent* AOwner);

    std::int16_t Position();
    void SetPosition(std::int16_t value);
    std::int16_t Min() const { return FMin; }
    std::int16_t Max() const { return FMax; }
    void SetMin(std::int16_t value);
    void SetMax(std::int16_t value);
    TEdit* Associate() const { return FAssociate; }
    void SetAssociate(TEdit* edit);
    bool Thousands() const { return FThousands; }
    void SetThousands(bool value) { FThousands = value; }
    bool Wrap() const { return FWrap; }
    void SetWrap(bool value) { FWrap = value; }
    bool ArrowKeys() const { return FArrowKeys; }
    void SetArrowKeys(bool value) { FArrowKeys = value; }
    int Increment() const { return FIncrement; }
    void SetIncrement(int value) { FIncrement = value; }
    TUDOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TUDOrientation value) { FOrientation = value; }
    TUDAlignButton AlignButton() const { return FAlignButton; }
    void SetAlignButton(TUDAlignButton value) { FAlignButton = value; }

    // One step up (+1) or down (-1), as the arrow buttons and keys do.
    void Step(int direction);

    // What a screen reader calls the arrow buttons.
    void SetArrowNames(const std::string& up, const std::string& down);

    // The associate's text read as a position, when it is one within Min..Max.
    std::optional<std::int16_t> ParsePosition(const std::string& text) const;
    std::string FormatPosition(std::int16_t value) const;

protected:
    void CreateWnd() override;
    void DestroyWnd() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    std::int16_t Clamp(int value) const;
    void WriteAssociate();
    // Makes the associate's Up and Down keys step the spinner, or no more.
    void AttachKeys(bool attach);
    // Gives the arrow buttons of the spinner's window their names.
    void ShowArrowNames();

    std::int16_t FPosition = 0;
    std::int16_t FMin = 0;
    std::int16_t FMax = 100;
    TEdit* FAssociate = nullptr;
    bool FThousands = true;
    bool FWrap = false;
    bool FArrowKeys = true;
    int FIncrement = 1;
    TUDOrientation FOrientation = TUDOrientation::udVertical;
    TUDAlignButton FAlignButton = TUDAlignButton::udRight;
    std::string FUpName, FDownName;
};

}  // namespace ringtide
