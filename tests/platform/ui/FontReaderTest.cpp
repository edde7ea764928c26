#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <utility>

#include "platform/ui/FontReader.h"
#include "ui/support/OffscreenApplication.h"

namespace {

using platform::ui::FontReader;

// The reader's thread ends with it in every order of events, and text measured meanwhile on
// this thread waits its turn rather than failing.
TEST(FontReaderTest, EndsWhetherOrNotTheApplicationCameAndTextIsMeasuredMeanwhile) {
    ui_test::application();
    { FontReader neverTold; }
    {
        FontReader reader;
        reader.applicationMade();
        EXPECT_GT(QFontMetricsF(QFont()).horizontalAdvance(QStringLiteral("text")), 0);
    }
    {
        FontReader first;
        FontReader moved(std::move(first));
        moved.applicationMade();
    }
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
}

}  // namespace
