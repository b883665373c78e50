// The pattern's description: the sentence written, and the sentence found in texts other tools pass on.
#include "pattern/PatternDescription.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ringtide {
namespace {

// The wording is pinned to the last space, because the parser accepts the sentence only as it is
// written here; the refusals below include a missing space and a missing letter. Gamma is passed
// as text, so "none" takes the same place as a number.
TEST(PatternDescription, TheSentenceAsWritten) {
    EXPECT_EQ(DescribePattern({1024, 1024, "2.2"}), "Ringtide ring pattern, 1024 x 1024 pixels, gamma 2.2");
    EXPECT_EQ(DescribePattern({37, 21, "none"}), "Ringtide ring pattern, 37 x 21 pixels, gamma none");
}

TEST(PatternDescription, EverySizeAndGammaComesBackFromItsSentence) {
    // Sides 5 and 65535 are the ends of the accepted range, and each stands once as width and once
    // as height. The refusals below try 4 and 65536, just outside it.
    const std::pair<int, int> sizes[] = {{5, 5}, {6, 7}, {1920, 1080}, {8192, 8192}, {65535, 5}, {12, 65535}};
    for (const std::string gamma : {"0.67", "1.0", "1.5", "2.2", "none"})
        for (const auto& [w, h] : sizes) {
            const std::optional<TPatternDescription> back = ParsePatternDescription(DescribePattern({w, h, gamma}));
            // An assertion rather than an expectation, since the next lines read through the
            // optional and that is undefined when it is empty.
            ASSERT_TRUE(back.has_value()) << w << " x " << h << " gamma " << gamma;
            EXPECT_EQ(back->Width, w);
            EXPECT_EQ(back->Height, h);
            // Compared as text, so "1.0" has to come back with its zero; a plain "1" is refused
            // further down.
            EXPECT_EQ(back->Gamma, gamma);
        }
}

// Tools put their own words around a comment: a '#', a space, a newline, other lines.
TEST(PatternDescription, FoundAmongOtherWords) {
    const struct {
        std::string Text;
        int Width, Height;
        std::string Gamma;
    } cases[] = {
        {" Ringtide ring pattern, 400 x 300 pixels, gamma 1.5", 400, 300, "1.5"},
        {"#Ringtide ring pattern, 400 x 300 pixels, gamma 0.67\n", 400, 300, "0.67"},
        {"scaled by hand\nRingtide ring pattern, 64 x 64 pixels, gamma none\nCREATOR: gd", 64, 64, "none"},
        {"Ringtide ring pattern, 64 x 64 pixels, gamma 2.2. Resized to 50%.", 64, 64, "2.2"},
        {"Ringtide ring pattern, 64 x 64 pixels, gamma 1.0, copied", 64, 64, "1.0"},
        // A broken sentence first does not hide a whole one after it.
        {"Ringtide ring pattern, 4 x 4 pixels, gamma 1.0; Ringtide ring pattern, 9 x 8 pixels, gamma 1.0", 9, 8, "1.0"},
    };
    // What follows the gamma decides where it ends: in "2.2. Resized" the second dot has no digit
    // after it and the gamma is 2.2, while "2.25" is refused below. In the last case 4 is under
    // the smallest side, so the search has to go on and find 9 x 8.
    for (const auto& c : cases) {
        const auto found = ParsePatternDescription(c.Text);
        ASSERT_TRUE(found.has_value()) << c.Text;
        EXPECT_EQ(found->Width, c.Width) << c.Text;
        EXPECT_EQ(found->Height, c.Height) << c.Text;
        EXPECT_EQ(found->Gamma, c.Gamma) << c.Text;
    }
}

// The oversized numbers also catch arithmetic that wraps: 100000 cut to 16 bits would be 34464, a
// side in range, and the twenty nines do not fit in 64 bits.
TEST(PatternDescription, AnythingElseIsNoDescription) {
    const char* refused[] = {
        "",
        "Ringtide ring pattern",
        "Ringtide ring pattern, 1024 x 1024 pixels",
        "Ringtide ring pattern, 1024 x 1024 pixels, gamma ",
        "Ringtide ring pattern, 1024 x 1024 pixels, gamma 1.8",   // no such item
        "Ringtide ring pattern, 1024 x 1024 pixels, gamma 2.25",  // more digits than the item has
        "Ringtide ring pattern, 1024 x 1024 pixels, gamma 1.05",
        "Ringtide ring pattern, 1024 x 1024 pixels, gamma 1",
        "Ringtide ring pattern, 1024 x 1024 pixels, gamma nones",
        "Ringtide ring pattern, 1024 x 1024 pixels, gamma NONE",
        "Ringtide ring pattern, 4 x 1024 pixels, gamma 2.2",      // sides 5 to 65535
        "Ringtide ring pattern, 1024 x 65536 pixels, gamma 2.2",
        "Ringtide ring pattern, 1024 x 100000 pixels, gamma 2.2",
        "Ringtide ring pattern, 01024 x 1024 pixels, gamma 2.2",  // not as written
        "Ringtide ring pattern, +1024 x 1024 pixels, gamma 2.2",
        "Ringtide ring pattern, -1024 x 1024 pixels, gamma 2.2",
        "Ringtide ring pattern, 1024x1024 pixels, gamma 2.2",
        "Ringtide ring pattern, 1024 x 1024 pixel, gamma 2.2",
        "Ringtide ring pattern,  1024 x 1024 pixels, gamma 2.2",
        "ringtide ring pattern, 1024 x 1024 pixels, gamma 2.2",
        "Ringtide ring pattern, 1024 x 1024 pixels, gamma\n2.2",
        "Ringtide ring pattern, 99999999999999999999 x 1024 pixels, gamma 2.2",
    };
    // The text is quoted in the message so that the empty one and the trailing space can be seen.
    for (const char* text : refused) EXPECT_FALSE(ParsePatternDescription(text).has_value()) << "'" << text << "'";
}

}  // namespace
}  // namespace ringtide
