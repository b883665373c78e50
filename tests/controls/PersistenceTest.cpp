// Size and gamma restored when the window loads and stored when it is destroyed.
#include "app/MainForm.h"
#include "pattern/RingPattern.h"
#include "platform/qt/Native.h"
#include "tests/support/ConfigFolders.h"
#include "tests/support/FormProbe.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

namespace ringtide {
namespace {

using testing::TConfigFolders;
using testing::TFormProbe;
using testing::TMessageBoxCapture;

// The forms are local to each test and so are destroyed before these members. That order matters,
// because a form stores its values as it is destroyed and the file is read back through `config`.
class Persistence : public ::testing::Test {
protected:
    // Must be called before the form is created, as the values are read while it loads.
    void Store(const char* json) { TConfigFolders::Write(config.ProgramFile(), json); }
    QJsonObject Stored() { return TConfigFolders::ReadObject(config.ProgramFile()); }

    TConfigFolders config;
    TMessageBoxCapture boxes;
};

// The inner block ends the form's life, and that is what writes the file; reading it inside the
// block would find nothing.
TEST_F(Persistence, FirstRunKeepsTheLayoutValuesAndStoresThemAtExit) {
    {
        TFormMain form(nullptr);
        EXPECT_EQ(form.UpDownSize->NamedAs(), "Size");
        EXPECT_EQ(form.RadioGroupGamma->NamedAs(), "Gamma");
        EXPECT_EQ(form.UpDownSize->Position(), 256);
        EXPECT_EQ(form.RadioGroupGamma->ItemIndex(), 2);
        EXPECT_FALSE(QFileInfo::exists(config.ProgramFile())) << "nothing is written before exit";
    }
    const QJsonObject stored = Stored();
    // Exactly two keys, so any further value the window began to store would be noticed here.
    EXPECT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.value(QStringLiteral("Size")).toInt(), 256);
    EXPECT_EQ(stored.value(QStringLiteral("Gamma")).toInt(), 2);
}

TEST_F(Persistence, StoredGammaIsClampedAndRaisesNoClick) {
    // `item` is the selection right after loading and `stored` is what the file holds once the
    // form is gone.
    struct Case {
        const char* json;
        int item;
        int stored;
    };
    // 7 is held to the last item, 3, and -5 to -1, which is no selection. The string "1" is not a
    // number, so it is not converted: the layout's item 2 stays and is stored.
    for (const Case& c : {Case{R"({"Gamma": 7})", 3, 3}, Case{R"({"Gamma": -5})", -1, -1}, Case{R"({"Gamma": 0})", 0, 0},
                          Case{R"({"Gamma": "1"})", 2, 2}}) {
        Store(c.json);
        {
            TFormMain form(nullptr);
            // The probe is attached after the form was built, so it cannot count a draw made
            // during loading. The check for an empty picture covers that time.
            TFormProbe probe(form);
            EXPECT_EQ(form.RadioGroupGamma->ItemIndex(), c.item) << c.json;
            EXPECT_EQ(probe.Draws, 0) << c.json << ": restoring the gamma drew a pattern";
            EXPECT_EQ(form.ImageOut->Picture().Width(), 0) << c.json;
        }
        EXPECT_EQ(Stored().value(QStringLiteral("Gamma")).toInt(), c.stored) << c.json;
    }
}

TEST_F(Persistence, NoGammaSelectedDrawsWithGammaOne) {
    // -5 becomes -1 on loading, as in the test above, so no gamma item is selected when the image
    // is made.
    Store(R"({"Gamma": -5, "Size": 64})");
    TFormMain form(nullptr);
    form.Show();
    // Stops the timer, so that the picture compared is the one made by the direct call below.
    form.TimerMake->SetEnabled(false);
    form.MakeImage();
    std::vector<std::uint8_t> expected(64 * 64);
    // The reference comes from the same drawing code with an explicit exponent of 1, so this
    // checks which gamma the form chooses and not the pattern itself.
    DrawRingPattern(RingGeometry(64, 64), MakeGammaTable(1.0f), [&](int r) { return expected.data() + r * 64; }, nullptr);
    TBitmap* bitmap = form.ImageOut->Picture().Bitmap();
    ASSERT_EQ(bitmap->Width(), 64);
    for (int r = 0; r < 64; ++r) ASSERT_EQ(std::memcmp(bitmap->ScanLine(r), expected.data() + r * 64, 64), 0) << "row " << r;
}

TEST_F(Persistence, StoredSizeIsHeldWithinRangeOnceTheWindowExists) {
    // `beforeShow` is the position after loading and `shown` the text once the window exists; the
    // latter is also the number stored at the end.
    struct Case {
        const char* json;
        int beforeShow;  // the low 16 bits as a signed number
        const char* shown;
    };
    // 70000 - 65536 = 4464, which showing the window brings down to 1024; 65539 leaves 3, which is
    // raised to 5. 65836 - 65536 and -65236 + 65536 both give 300. A string is ignored and leaves
    // the layout's 256.
    for (const Case& c : {Case{R"({"Size": 2000})", 2000, "1024"}, Case{R"({"Size": 70000})", 4464, "1024"},
                          Case{R"({"Size": 65539})", 3, "5"}, Case{R"({"Size": 300})", 300, "300"},
                          Case{R"({"Size": "300"})", 256, "256"},
                          // Only the 16-bit step gives these 300; clamping alone would not.
                          Case{R"({"Size": 65836})", 300, "300"}, Case{R"({"Size": -65236})", 300, "300"}}) {
        Store(c.json);
        {
            TFormMain form(nullptr);
            EXPECT_EQ(form.UpDownSize->Position(), c.beforeShow) << c.json;
            form.Show();
            EXPECT_EQ(form.EditSize->Text(), c.shown) << c.json;
            // Keeps the timer from drawing before the form is destroyed, so the stored size comes
            // from loading and showing alone.
            form.TimerMake->SetEnabled(false);
        }
        EXPECT_EQ(Stored().value(QStringLiteral("Size")).toInt(), std::stoi(c.shown)) << c.json;
    }
}

TEST_F(Persistence, StoresTheLastSizeDrawnOrSteppedNotOneJustTyped) {
    {
        TFormMain form(nullptr);
        TFormProbe probe(form);
        form.Show();
        // Waits for the first draw at 256, so that it cannot fall between the key presses that
        // follow.
        ASSERT_TRUE(TFormProbe::WaitFor([&] { return probe.Draws == 1; }, 5000));
        QTest::keyClick(LineEditOf(*form.EditSize), Qt::Key_Up);  // stepped: applied at once
        ASSERT_EQ(form.EditSize->Text(), "257");
        // Selects the whole text, so that typing replaces 257 and does not add to it.
        QTest::keyClick(LineEditOf(*form.EditSize), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(LineEditOf(*form.EditSize), "500");  // typed, closed before the draw
    }
    // 500 was neither drawn nor stepped to when the form went, so the step from 256 to 257 is the
    // last size that counts.
    EXPECT_EQ(Stored().value(QStringLiteral("Size")).toInt(), 257);
}

TEST_F(Persistence, EmptyNameUsesTheComponentNameAndADesignerStoresNothing) {
    // Held by a pointer so that the test can choose when the form and its components are
    // destroyed.
    auto owner = std::make_unique<TForm>(nullptr);
    auto* named = owner->CreateComponent<TakvUpDown>();
    // The properties are set between BeginLoading and Loaded, as when a layout is read. No name to
    // store under is given, so NamedAs falls back on the component's name.
    named->BeginLoading();
    named->SetName("UpDownOther");
    named->SetMax(1000);
    named->SetPosition(42);
    named->Loaded();
    EXPECT_EQ(named->NamedAs(), "UpDownOther");

    auto* designed = owner->CreateComponent<TakvRadioGroup>();
    designed->BeginLoading();
    designed->SetName("RadioDesigned");
    // Has to be set before Loaded: the empty NamedAs checked after it shows that a designed
    // component takes no name to store under.
    designed->SetDesigning(true);
    designed->Loaded();
    EXPECT_EQ(designed->NamedAs(), "");

    // Destroying the form makes its components store their values. `named` and `designed` point
    // into it and must not be used after this.
    owner.reset();
    const QJsonObject stored = Stored();
    EXPECT_EQ(stored.value(QStringLiteral("UpDownOther")).toInt(), 42);
    EXPECT_FALSE(stored.contains(QStringLiteral("RadioDesigned")));
}

}  // namespace
}  // namespace ringtide
