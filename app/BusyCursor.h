// The wait cursor for as long as a piece of work lasts, whatever ends it.
#pragma once

#include "platform/Forms.h"

namespace ringtide {

class TBusyCursor {
public:
    TBusyCursor() : FSaved(Screen->Cursor()) { Screen->SetCursor(crHourGlass); }
    ~TBusyCursor() { Screen->SetCursor(FSaved); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    TCursor FSaved;
};

}  // namespace ringtide
