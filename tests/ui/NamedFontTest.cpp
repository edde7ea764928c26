#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QString>

#include "platform/ui/Controls.h"
#include "ui/UiWorld.h"

namespace {

constexpr const char* kSerifFile = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// A family a screen names is used where the machine has it under exactly that name; otherwise,
// and without a name, the text keeps the system's font, at the size asked for either way.
TEST(NamedFontTest, AFamilyIsUsedOnlyWhereTheMachineHasItByThatName) {
    ui_test::application();
    if (QFontDatabase::addApplicationFont(QString::fromLatin1(kSerifFile)) < 0) {
        GTEST_SKIP() << kSerifFile << " is missing (scripts/setup installs it)";
    }
    const QString system = QApplication::font().family();
    ASSERT_NE(system, QStringLiteral("DejaVu Serif"));
    struct Case {
        const char* family;
        QString shown;
    };
    const Case cases[] = {
        {"DejaVu Serif", QStringLiteral("DejaVu Serif")},
        {"dejavu serif", system},
        {"No Such Family", system},
        {"", system},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        platform::ui::Label label;
        label.setFont(c.family, 21);
        EXPECT_EQ(label.font().family(), c.shown);
        EXPECT_EQ(label.font().pixelSize(), 21);
    }
}

}  // namespace
