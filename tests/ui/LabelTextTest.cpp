#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "support/TempDir.h"
#include "ui/UiWorld.h"

namespace {

// Tells whether anyone opened or read the file since this began watching it.
class FileWatch {
public:
    explicit FileWatch(const std::filesystem::path& file)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_ACCESS), 0);
    }
    ~FileWatch() { close(fd_); }
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    [[nodiscard]] bool touched() const {
        alignas(inotify_event) char events[4096];
        const ssize_t got = read(fd_, events, sizeof events);
        return got > 0 || (got < 0 && errno != EAGAIN);
    }

private:
    int fd_;
};

// Names from outside (a device's, an application's, a contact's) that look like markup show as
// they are: measured and drawn as their own characters, and the picture an image tag names is
// never opened, neither to measure nor to paint.
TEST(LabelTextTest, OutsideTextShowsAsItIsAndTheFileItNamesIsNeverRead) {
    ui_test::UiWorld world;
    testing_support::TempDir folder;
    const std::filesystem::path picture = folder.path() / "picture.png";
    constexpr int kPictureSide = 200;
    QImage image(kPictureSide, kPictureSide, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    const FileWatch watch(picture);

    platform::ui::Label label;
    label.setFrame({0, 0, 2000, 40});
    const std::string texts[] = {
        "Kavo R5<b>",
        "<i>Zoo</i>",
        "R&amp;D & Co",
        "<a href=\"http://127.0.0.1/\">Zoo</a>",
        "<img src=" + picture.string() + ">",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        label.setText(text);
        (void)label.grab();
        EXPECT_EQ(label.text(), text);
        EXPECT_EQ(label.shownLines(), std::vector<std::string>{text});
        // Markup would measure what it makes of the text: less than the characters, or the
        // picture.
        const QSize measured = label.sizeHint();
        EXPECT_GE(measured.width(),
                  QFontMetrics(label.font()).horizontalAdvance(QString::fromStdString(text)));
        EXPECT_LT(measured.height(), kPictureSide);
    }
    EXPECT_FALSE(watch.touched()) << "the picture was read";
}

// A label's own text colour draws it exactly as the base draws the same text in a palette of
// that colour: in each alignment and state, with a tab, and in a right-to-left script.
TEST(LabelTextTest, AColouredLabelDrawsAsItsBaseDrawsThatColour) {
    ui_test::UiWorld world;
    using platform::ui::TextAlignment;
    const platform::ui::Color colour{0.43, 0.43, 0.45, 1};
    struct Case {
        const char* text;
        TextAlignment alignment;
        Qt::Alignment baseAlignment;
        bool enabled;
    };
    const Case cases[] = {
        {"Setting 12", TextAlignment::left, Qt::AlignLeft, true},
        {"On", TextAlignment::right, Qt::AlignRight, true},
        {"Dimmed", TextAlignment::center, Qt::AlignHCenter, false},
        {"Tab\tstop", TextAlignment::left, Qt::AlignLeft, true},
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d 12", TextAlignment::left, Qt::AlignLeft, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        platform::ui::Label label;
        label.setFrame({0, 0, 200, 30});
        label.setText(c.text);
        label.setTextAlignment(c.alignment);
        label.setTextColor(colour);
        label.setEnabled(c.enabled);
        QLabel base;
        base.setTextFormat(Qt::PlainText);
        base.setFont(label.font());
        base.setAlignment(c.baseAlignment | Qt::AlignVCenter);
        QPalette palette = base.palette();
        palette.setColor(QPalette::WindowText, platform::ui::toQColor(colour));
        base.setPalette(palette);
        base.setText(QString::fromUtf8(c.text));
        base.setEnabled(c.enabled);
        base.resize(200, 30);
        EXPECT_EQ(label.textColor(), platform::ui::toQColor(colour));
        EXPECT_TRUE(label.grab().toImage() == base.grab().toImage()) << "drawn unlike the base";
    }
}

}  // namespace
