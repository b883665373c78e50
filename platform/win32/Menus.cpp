// Menu items as commands of Win32 pop-up menus, their shortcuts as an accelerator table.
#include "platform/Menus.h"

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "platform/win32/Native.h"
#include "platform/win32/WideStrings.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace ringtide {

struct TMenuItem::TNative {
    // The command identifier of the item in menus and accelerator tables.
    WORD Command;
    // The shortcut the accelerator table was last built with.
    std::string ShortCut;
};

struct TPopupMenu::TNative {};

struct TShortCut::TNative {
    std::vector<ACCEL> Keys;
};

namespace {

// Every item by its command; commands start above the child windows' numbers.
std::map<WORD, TMenuItem*>& Items() {
    static std::map<WORD, TMenuItem*> items;
    return items;
}
WORD NextCommand = 0x8000;

// Menus whose items' shortcuts are in force.
std::vector<const TPopupMenu*>& Installed() {
    static std::vector<const TPopupMenu*> menus;
    return menus;
}

// The virtual key of a key's name, as "S", "F11" or "Del"; 0 when unknown.
WORD KeyNamed(const std::string& name) {
    if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9'))) return static_cast<WORD>(name[0]);
    if (name.size() >= 2 && name[0] == 'F') {
        const int n = std::atoi(name.c_str() + 1);
        if (n >= 1 && n <= 24) return static_cast<WORD>(VK_F1 + n - 1);
    }
    if (name == "DEL" || name == "DELETE") return VK_DELETE;
    if (name == "INS" || name == "INSERT") return VK_INSERT;
    if (name == "ESC") return VK_ESCAPE;
    return 0;
}

// Key names joined by "+" as an accelerator for a command; key 0 when unknown.
ACCEL AcceleratorOf(const std::string& keys, WORD command) {
    ACCEL accelerator{FVIRTKEY, 0, command};
    std::string rest = UpperCase(keys);
    while (!rest.empty()) {
        const auto plus = rest.find('+', 1);
        const std::string part = rest.substr(0, plus);
        rest = plus == std::string::npos ? std::string() : rest.substr(plus + 1);
        if (part == "CTRL")
            accelerator.fVirt |= FCONTROL;
        else if (part == "SHIFT")
            accelerator.fVirt |= FSHIFT;
        else if (part == "ALT")
            accelerator.fVirt |= FALT;
        else
            accelerator.key = KeyNamed(part);
    }
    return accelerator;
}

void RebuildAccelerators() {
    std::vector<ACCEL> table;
    for (const TPopupMenu* menu : Installed())
        for (const TMenuItem* item : menu->Items()) {
            const ACCEL a = AcceleratorOf(item->ShortCut(), item->Native().Command);
            if (a.key != 0) table.push_back(a);
        }
    if (Application == nullptr) return;
    SetAccelerators(table.empty() ? nullptr : CreateAcceleratorTableW(table.data(), static_cast<int>(table.size())));
}

std::vector<TShortCut*>& ShortCuts() {
    static std::vector<TShortCut*> shortCuts;
    return shortCuts;
}

}  // namespace

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FNative(std::make_unique<TNative>(TNative{NextCommand++, {}})) {
    Items()[FNative->Command] = this;
}

TMenuItem::~TMenuItem() { Items().erase(FNative->Command); }

// Menus are made when they open; only the shortcuts are kept up to date, and
// the table is built again only when one of them changed.
void TMenuItem::Changed() {
    if (FShortCut == FNative->ShortCut) return;
    FNative->ShortCut = FShortCut;
    RebuildAccelerators();
}

TMenuItem* MenuItemOfCommand(WORD command) {
    const auto at = Items().find(command);
    return at != Items().end() ? at->second : nullptr;
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), FNative(std::make_unique<TNative>()) {}

TPopupMenu::~TPopupMenu() { std::erase(Installed(), this); }

void TPopupMenu::Added(TMenuItem*) { RebuildAccelerators(); }

void InstallAccelerators(const TPopupMenu& menu) {
    if (std::find(Installed().begin(), Installed().end(), &menu) == Installed().end()) Installed().push_back(&menu);
    RebuildAccelerators();
}

void TPopupMenu::Popup(int x, int y) {
    const HWND owner = Application != nullptr && Application->MainForm() != nullptr ? HandleOf(*Application->MainForm()) : nullptr;
    ShowPopupMenu(*this, x, y, owner);
}

void ShowPopupMenu(const TPopupMenu& popup, int x, int y, HWND owner) {
    const HMENU menu = CreatePopupMenu();
    for (const TMenuItem* item : popup.Items()) {
        // The shortcut's text after a tab, right-aligned as menus show it.
        std::wstring text = Utf16(item->Caption());
        if (!item->ShortCut().empty()) text += L'\t' + Utf16(item->ShortCut());
        if (item->Caption() == "-")
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu, MF_STRING | (item->Enabled() ? MF_ENABLED : MF_GRAYED), item->Native().Command, text.c_str());
    }
    const auto command = static_cast<WORD>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, x, y, 0, owner, nullptr));
    DestroyMenu(menu);
    if (command == 0) return;
    if (TMenuItem* item = MenuItemOfCommand(command)) Dispatch([item] { item->Click(); });
}

TShortCut::TShortCut(TComponent* AOwner) : TComponent(AOwner), FNative(std::make_unique<TNative>()) { ShortCuts().push_back(this); }

TShortCut::~TShortCut() { std::erase(ShortCuts(), this); }

void TShortCut::Changed() {
    FNative->Keys.clear();
    for (const std::string& k : FKeys) {
        const ACCEL a = AcceleratorOf(k, 0);
        if (a.key != 0) FNative->Keys.push_back(a);
    }
}

bool RunShortCut(const MSG& message) {
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
    const HWND root = GetAncestor(message.hwnd, GA_ROOT);
    BYTE modifiers = FVIRTKEY;
    if (GetKeyState(VK_CONTROL) < 0) modifiers |= FCONTROL;
    if (GetKeyState(VK_SHIFT) < 0) modifiers |= FSHIFT;
    if (GetKeyState(VK_MENU) < 0) modifiers |= FALT;
    for (TShortCut* s : ShortCuts()) {
        const TControl* control = s->Control();
        if (control == nullptr || HandleOf(*control) == nullptr || !s->OnExecute) continue;
        if (GetAncestor(HandleOf(*control), GA_ROOT) != root) continue;
        for (const ACCEL& a : s->Native().Keys)
            if (a.key == message.wParam && a.fVirt == modifiers) {
                Dispatch([s] { s->OnExecute(s); });
                return true;
            }
    }
    return false;
}

}  // namespace ringtide
