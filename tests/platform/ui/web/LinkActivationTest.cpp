#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/web/LinkActivation.h"
#include "platform/ui/web/WebTestSupport.h"

namespace {

using platform::ui::web::LinkActivation;
using web_test::runUntil;

constexpr const char* kAway = "https://elsewhere.example/away";
constexpr const char* kOther = "https://elsewhere.example/other";

// A widget that notes the input that reached it, as the engine's would.
class Target : public QWidget {
public:
    std::vector<std::string> seen;

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
                seen.push_back(
                    (event->type() == QEvent::MouseButtonPress ? "press " : "release ") +
                    std::to_string(static_cast<QMouseEvent*>(event)->position().toPoint().x()));
                return true;
            case QEvent::KeyPress:
                seen.push_back("key " + static_cast<QKeyEvent*>(event)->text().toStdString());
                return true;
            default:
                return QWidget::event(event);
        }
    }
};

// The page is a test's: each question waits until the test answers it, in order, with the
// link the script would find (by the point's x: 10 is the link, 20 the other, else none).
class LinkActivationTest : public ::testing::Test {
public:
    void make(std::chrono::milliseconds longestWait = LinkActivation::kLongestWait) {
        activation_ = std::make_unique<LinkActivation>(
            nullptr,
            [this](const QString& script, std::function<void(QString)> answered) {
                questions_.push_back(script);
                pending_.push_back(std::move(answered));
                if (answerAtOnce_) {
                    answerNext();
                }
            },
            [] { return 1.0; }, longestWait);
        activation_->watch(target_);
    }

    // Answers the oldest question as the page would.
    void answerNext() {
        ASSERT_FALSE(pending_.empty());
        const std::string script = questions_.front().toStdString();
        auto answered = std::move(pending_.front());
        pending_.pop_front();
        questions_.pop_front();
        QString link;
        if (script.find("activeElement") != std::string::npos) {
            link = focused_;
        } else if (script.find("x = 10.00") != std::string::npos) {
            link = kAway;
        } else if (script.find("x = 20.00") != std::string::npos) {
            link = kOther;
        }
        answered(link);
    }

    void mouse(QEvent::Type type, int x, Qt::MouseButton button = Qt::LeftButton) {
        QMouseEvent event(type, QPointF(x, 5), QPointF(x, 5), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                          Qt::NoModifier);
        QApplication::sendEvent(&target_, &event);
    }
    void click(int x, Qt::MouseButton button = Qt::LeftButton) {
        mouse(QEvent::MouseButtonPress, x, button);
        mouse(QEvent::MouseButtonRelease, x, button);
    }
    void key(Qt::Key which, const char* text, bool repeat = false) {
        QKeyEvent event(QEvent::KeyPress, which, Qt::NoModifier, text, repeat);
        QApplication::sendEvent(&target_, &event);
    }

    QApplication& application_ = web_test::application();
    Target target_;
    std::unique_ptr<LinkActivation> activation_;
    std::deque<QString> questions_;
    std::deque<std::function<void(QString)>> pending_;
    bool answerAtOnce_ = false;
    QString focused_;
};

// A primary press and release wait, with what comes behind them, until the page answered, and
// reach the target in their order; the link both landed on is the person's, once.
TEST_F(LinkActivationTest, AClickWaitsForThePageAndActivatesTheLinkItLandedOn) {
    make();
    click(10);
    key(Qt::Key_A, "a");
    EXPECT_TRUE(target_.seen.empty());
    answerNext();
    EXPECT_EQ(target_.seen, std::vector<std::string>{"press 10"});
    answerNext();
    EXPECT_EQ(target_.seen, (std::vector<std::string>{"press 10", "release 10", "key a"}));
    EXPECT_FALSE(activation_->spend(QUrl(kOther)));
    EXPECT_TRUE(activation_->spend(QUrl(kAway)));
    EXPECT_FALSE(activation_->spend(QUrl(kAway))) << "one click, one link";
}

// Which inputs activate a link: a click's press and release on the same link, a Return or
// Enter on the focused link. Not a drag onto a link, other buttons, Space, a repeated Return.
TEST_F(LinkActivationTest, OnlyAClickOnALinkOrAReturnOnTheFocusedOneActivatesIt) {
    answerAtOnce_ = true;
    focused_ = kAway;
    const struct {
        const char* name;
        std::function<void(LinkActivationTest&)> act;
        bool activates;
    } cases[] = {
        {"a click on the link", [](LinkActivationTest& t) { t.click(10); }, true},
        {"a click elsewhere", [](LinkActivationTest& t) { t.click(30); }, false},
        {"a drag onto the link",
         [](LinkActivationTest& t) {
             t.mouse(QEvent::MouseButtonPress, 30);
             t.mouse(QEvent::MouseButtonRelease, 10);
         },
         false},
        {"a drag off another link",
         [](LinkActivationTest& t) {
             t.mouse(QEvent::MouseButtonPress, 20);
             t.mouse(QEvent::MouseButtonRelease, 10);
         },
         false},
        {"the middle button", [](LinkActivationTest& t) { t.click(10, Qt::MiddleButton); }, false},
        {"the right button", [](LinkActivationTest& t) { t.click(10, Qt::RightButton); }, false},
        {"Return", [](LinkActivationTest& t) { t.key(Qt::Key_Return, "\r"); }, true},
        {"Enter", [](LinkActivationTest& t) { t.key(Qt::Key_Enter, "\r"); }, true},
        {"a repeated Return", [](LinkActivationTest& t) { t.key(Qt::Key_Return, "\r", true); },
         false},
        {"Space", [](LinkActivationTest& t) { t.key(Qt::Key_Space, " "); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        c.act(*this);
        EXPECT_EQ(activation_->spend(QUrl(kAway)), c.activates);
    }
}

// A quick click elsewhere after a click on the link, or a Return on another link, leaves the
// first link activated: each activation explains its own navigation.
TEST_F(LinkActivationTest, ActivationsInQuickSuccessionAreEachKept) {
    answerAtOnce_ = true;
    focused_ = kOther;
    make();
    click(10);
    click(30);
    key(Qt::Key_Return, "\r");
    EXPECT_TRUE(activation_->spend(QUrl(kAway)));
    EXPECT_TRUE(activation_->spend(QUrl(kOther)));
    EXPECT_EQ(target_.seen, (std::vector<std::string>{"press 10", "release 10", "press 30",
                                                      "release 30", "key \r"}));
}

// A page that takes long to answer holds the input no longer than the longest wait; its late
// answer still activates the link.
TEST_F(LinkActivationTest, AfterTheLongestWaitTheInputGoesOnAndALateAnswerStillCounts) {
    make(std::chrono::milliseconds(0));
    click(10);
    ASSERT_TRUE(runUntil([this] { return target_.seen.size() == 2; }));
    EXPECT_FALSE(activation_->spend(QUrl(kAway)));
    answerNext();
    answerNext();
    EXPECT_TRUE(activation_->spend(QUrl(kAway)));
}

}  // namespace
