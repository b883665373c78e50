// File-name helpers and message formatting.
#include "platform/SysUtils.h"

#include <gtest/gtest.h>

namespace ringtide {
namespace {

TEST(SysUtils, FileNameParts) {
    struct Case {
        const char* name;
        const char* withoutExtension;
        const char* extension;
    };
    // Only a dot after the last slash counts, and the last such dot splits: "a.b.BMP" gives "a.b"
    // and "BMP", while "/x.y/Ringtide" has no extension. The extension comes back without its dot
    // and in its own case.
    for (const Case& c : {Case{"Ringtide", "Ringtide", ""}, Case{"moorwtch.exe", "moorwtch", "exe"},
                          Case{"a.b.BMP", "a.b", "BMP"}, Case{"/x.y/Ringtide", "/x.y/Ringtide", ""},
                          Case{"/x.y/pic.bmp", "/x.y/pic", "bmp"}, Case{"trailing.", "trailing", ""},
                          Case{".hidden", "", "hidden"}}) {
        EXPECT_EQ(ChangeFileExtToNone(c.name), c.withoutExtension) << c.name;
        EXPECT_EQ(ExtractFileExt(c.name), c.extension) << c.name;
    }
    EXPECT_EQ(UpperCase("MoorWtch.Exe"), "MOORWTCH.EXE");
    EXPECT_EQ(Format("Cannot create file %s", "/a b/c.bmp"), "Cannot create file /a b/c.bmp");
    // Two placeholders and one argument: the single argument fills both.
    EXPECT_EQ(Format("%s and %s", "x"), "x and x");
}

}  // namespace
}  // namespace ringtide
