/*
 * Tests the banner code in four layers. The first is BNToast's key table, option validation and
 * process-wide defaults, plus the frames, collision points and gesture recognisers it derives from
 * options. The second is the BNGravity fall, stepped directly with BNGravityAdvance. The third is
 * BNToastManager's queue, driven by advancing UiWorld's virtual loop through the entering,
 * displaying, exiting and completed states. The fourth is BNToastView's layout. BannerTest
 * captures log lines and restores the default options afterwards, so setDefaultOptions in one test
 * never reaches the next.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <mutex>

#include "logging/LGLog.h"
#include "logging/LGLogger.h"
#include "platform/image/QtBridge.h"
#include "platform/ui/Accessibility.h"
#include "ui/BNGravity.h"
#include "ui/BNToastManager.h"
#include "ui/BNToastView.h"
#include "ui/UiWorld.h"
#include "utils/TQUtils.h"

namespace {

using platform::ui::Gesture;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::SwipeDirection;
using ui_test::UiWorld;

// Collects the text of each logged message. take hands over and clears what arrived since the last
// call, so each check sees only the lines its own toast produced.
class Lines final : public LGAbstractLogger {
public:
    Lines() : LGAbstractLogger("test.banner.lines") {}
    void logMessage(const LGLogMessage& message) override {
        std::lock_guard lock(mutex_);
        lines_.push_back(message.message());
    }
    std::vector<std::string> take() {
        // Flushes first, so messages still pending in LGLog reach logMessage before the lines are
        // taken.
        LGLog::flushLog();
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Every test leaves the process-wide defaults as it found them and hears the log.
class BannerTest : public ::testing::Test {
protected:
    // The logger is added before any toast is made, so warnings raised while options are validated
    // are captured.
    BannerTest() { LGLog::addLogger(lines); }
    // Flushes before removing the logger so late lines are not lost. restoreDefaultOptions then
    // undoes any setDefaultOptions call made in the test.
    ~BannerTest() override {
        LGLog::flushLog();
        LGLog::removeLogger(lines);
        BNToast::restoreDefaultOptions();
    }
    std::shared_ptr<Lines> lines = std::make_shared<Lines>();
    BNToastScreenTraits traits;
    // The traits are installed for the test's whole life; the height checks flip horizontalRegular
    // on it and back.
    platform::ScopedInstall<BNToastScreenTraits> installTraits{&traits};
};

// Builds a toast from options alone, passing empty values for the other two arguments.
std::shared_ptr<BNToast> make(BNToastOptions options) {
    return BNToast::notificationWithOptions(std::move(options), {}, {});
}

// Options maps are keyed by std::string, while the key constants are string_views.
std::string key(std::string_view k) { return std::string(k); }

TEST_F(BannerTest, TheKeyTableGivesEachKeyItsKindAndDefault) {
    using K = BNToastValueKind;
    // A toast with no options, whose accessors show the defaults checked after the table.
    const auto toast = make({});
    const struct {
        std::string_view key;
        K kind;
        double number;  // for numbers and booleans
    } cases[] = {
        {kBNToastNotificationTypeKey, K::number, 0},
        {kBNToastNotificationPreferredHeightKey, K::number, 0},
        {kBNToastNotificationPresentationTypeKey, K::number, 1},
        {kBNToastUnderStatusBarKey, K::boolean, 0},
        {kBNToastKeepNavigationBarBorder, K::boolean, 1},
        {kBNToastAnimationInTypeKey, K::number, 0},
        {kBNToastAnimationOutTypeKey, K::number, 0},
        {kBNToastAnimationInDirectionKey, K::number, 0},
        {kBNToastAnimationOutDirectionKey, K::number, 1},
        {kBNToastAnimateInTimeInterval, K::number, 0.4},
        {kBNToastTimeIntervalKey, K::number, 2.0},
        {kBNToastAnimateOutTimeInterval, K::number, 0.4},
        {kBNToastAnimationSpringDampingKey, K::number, 0.6},
        {kBNToastAnimateSpringVelocityKey, K::number, 1.0},
        {kBNToastAnimationGravityMagnitudeKey, K::number, 1.0},
        {kBNToastTextAlignmentKey, K::number, 1},
        {kBNToastTextMaxNumberOfLinesKey, K::number, 0},
        {kBNToastSubtitleTextAlignmentKey, K::number, 1},
        {kBNToastSubtitleTextMaxNumberOfLinesKey, K::number, 0},
        {kBNToastStatusBarStyleKey, K::number, 0},
        {kBNToastImageContentModeKey, K::number, 4},
        {kBNToastImageAlignmentKey, K::number, 0},
        {kBNToastShowActivityIndicatorKey, K::boolean, 0},
        {kBNToastActivityIndicatorViewStyleKey, K::number, 1},
        {kBNToastActivityIndicatorAlignmentKey, K::number, 0},
        {kBNToastForceUserInteractionKey, K::boolean, 0},
        {kBNToastAutorotateKey, K::boolean, 1},
        {kBNToastCaptureDefaultWindowKey, K::boolean, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Each key must appear in the table with the expected kind, and its default value must
        // have that same kind.
        const auto& table = BNToastKeyTable();
        const auto entry = std::find_if(table.begin(), table.end(),
                                        [&](const auto& e) { return e.key == c.key; });
        ASSERT_NE(entry, table.end());
        EXPECT_EQ(entry->kind, c.kind);
        const auto* value = BNToast::defaultOption(c.key);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(BNToastKindOf(*value), c.kind);
        // Numbers and booleans become doubles, with false and true as 0 and 1. Any other
        // alternative becomes -1, which matches none of the expected numbers.
        const double got = std::visit(
            [](const auto& v) -> double {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_arithmetic_v<T>) {
                    return double(v);
                } else {
                    return -1;
                }
            },
            *value);
        EXPECT_DOUBLE_EQ(got, c.number);
    }
    // The rest, by accessor.
    EXPECT_EQ(BNToastKeyTable().size(), 43U);
    // The remaining keys, whose defaults are not plain numbers, are checked through the toast's
    // accessors. The 43 counts every key in the table, not only the ones listed above.
    EXPECT_EQ(toast->text(), "");
    EXPECT_EQ(toast->font(), (BNToastFont{"", 12}));
    EXPECT_EQ(toast->subtitleFont(), (BNToastFont{"", 12}));
    EXPECT_EQ(toast->textColor(), (platform::ui::Color{1, 1, 1, 1}));
    EXPECT_EQ(toast->subtitleTextColor(), (platform::ui::Color{1, 1, 1, 1}));
    EXPECT_EQ(toast->backgroundColor(), (platform::ui::Color{1, 0, 0, 1}));
    EXPECT_EQ(toast->textShadowOffset(), (platform::ui::Size{0, 0}));
    EXPECT_FALSE(toast->textShadowColor());
    EXPECT_FALSE(toast->subtitleText());
    EXPECT_FALSE(toast->identifier());
    EXPECT_FALSE(toast->image());
    EXPECT_EQ(toast->backgroundView(), nullptr);
    EXPECT_TRUE(toast->interactionResponders().empty());
    EXPECT_EQ(toast->state(), BNToastState::waiting);
    // 36 characters is the textual form of a UUID, and each toast gets a fresh one.
    EXPECT_EQ(toast->uuid().size(), 36U);
    EXPECT_NE(toast->uuid(), make({})->uuid());
}

TEST_F(BannerTest, ValidationDropsUnknownKeysAndWrongKindsAndWarnsAboutOddChoices) {
    // Of these six, three survive: the text, the out direction, and the notification type given as
    // a double. The other three are dropped and replaced by defaults.
    const auto toast = make({
        {key(kBNToastTextKey), std::string("Hi")},
        {key(kBNToastTimeIntervalKey), true},                       // boolean for a number
        {key(kBNToastUnderStatusBarKey), std::int64_t{1}},          // number for a boolean
        {key(kBNToastAnimationOutDirectionKey), std::int64_t{3}},   // alone, without the in one
        {key(kBNToastNotificationTypeKey), 1.0},                    // a double for an integer
        {"kBNToastTextColourKey", platform::ui::Color{0, 0, 0, 1}}, // misspelt
    });
    EXPECT_EQ(toast->options().size(), 3U);
    EXPECT_EQ(toast->timeInterval(), 2.0);
    EXPECT_FALSE(toast->displayUnderStatusBar());
    EXPECT_EQ(toast->outAnimationDirection(), BNToastDirectionRight);
    // Setting only the out direction leaves the in direction at its default.
    EXPECT_EQ(toast->inAnimationDirection(), BNToastDirectionTop);
    // 1.0 is accepted for an integer key and read as type 1.
    EXPECT_EQ(toast->notificationType(), BNToastTypeNavigationBar);
    // The log is matched line for line, so these message texts must not change.
    const auto logged = lines->take();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "[BNToast] : ERROR given 1 for key kBNToastTimeIntervalKey was expecting "
                        "Class Number but got Class Boolean, passing default on instead"),
              logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "[BNToast] : ERROR given 1 for key kBNToastUnderStatusBarKey was "
                        "expecting Class Boolean but got Class Number, passing default on instead"),
              logged.end());
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "[BNToast] : ERROR given unrecognized key kBNToastTextColourKey in "
                        "options with object <Color>"),
              logged.end());

    // Each case is built alone, and every warning it logs must be the single expected one. A
    // gravity in-type on its own logs nothing; adding an in time interval is what triggers the
    // warning.
    const struct {
        BNToastOptions options;
        std::string_view warning;  // empty: none
    } warnings[] = {
        {{{key(kBNToastUnderStatusBarKey), true}}, "while setting kBNToastUnderStatusBarKey"},
        {{{key(kBNToastSubtitleTextKey), std::string("s")}}, "configuring subtitle text"},
        {{{key(kBNToastAnimationInTypeKey), std::int64_t{2}}}, ""},
        {{{key(kBNToastAnimationInTypeKey), std::int64_t{2}}, {key(kBNToastAnimateInTimeInterval), 1.0}},
         "set kBNToastAnimationInTypeKey to @(BNToastAnimationTypeGravity)"},
        {{{key(kBNToastAnimationOutTypeKey), std::int64_t{2}}, {key(kBNToastAnimateOutTimeInterval), 1.0}},
         "set kBNToastAnimationOutTypeKey to @(BNToastAnimationTypeGravity)"},
        {{{key(kBNToastForceUserInteractionKey), true}}, "can only be dismissed programmatically"},
    };
    for (const auto& w : warnings) {
        // The result is discarded, because the warning is logged while the toast is being made.
        make(w.options);
        const auto got = lines->take();
        if (w.warning.empty()) {
            EXPECT_TRUE(got.empty());
        } else {
            ASSERT_EQ(got.size(), 1U) << w.warning;
            EXPECT_NE(got[0].find(w.warning), std::string::npos) << got[0];
        }
    }
}

TEST_F(BannerTest, DefaultOptionsChangeLaterBannersButNotTheBorder) {
    // The border default is overridden here, yet the next toast still keeps the border.
    BNToast::setDefaultOptions({{key(kBNToastTimeIntervalKey), 5.0},
                                {key(kBNToastKeepNavigationBarBorder), false}});
    const auto toast = make({});
    EXPECT_EQ(toast->timeInterval(), 5.0);
    EXPECT_TRUE(toast->shouldKeepNavigationBarBorder());
    // An option given to the toast itself wins over the process default.
    EXPECT_EQ(make({{key(kBNToastTimeIntervalKey), 1.0}})->timeInterval(), 1.0);
}

TEST_F(BannerTest, HeightsFramesGravityAndCollisionPoints) {
    // 414 wide (the installed screen), 20-point status bar.
    EXPECT_EQ(BNToastBannerHeight(BNToastTypeStatusBar, 0, 1), 20);
    // The second argument is the preferred height, which only the custom kind uses: 0 for custom,
    // and 30 for type 7.
    EXPECT_EQ(BNToastBannerHeight(BNToastTypeNavigationBar, 0, 1), 65);
    EXPECT_EQ(BNToastBannerHeight(BNToastTypeNavigationBar, 0, 3), 53) << "compact landscape";
    traits.horizontalRegular = true;
    EXPECT_EQ(BNToastBannerHeight(BNToastTypeNavigationBar, 0, 4), 65);
    traits.horizontalRegular = false;
    EXPECT_EQ(BNToastBannerHeight(BNToastTypeCustom, 0, 1), 0);
    EXPECT_EQ(BNToastBannerHeight(7, 30, 1), 30) << "other kinds behave as custom";

    // w is the installed screen's width and h is the navigation-bar height found above.
    const double w = 414;
    const double h = 65;
    // In and out directions are set equal, so the in and out frames must match. Directions 0 to 3
    // start the banner one banner-length off the given side, with the strip one length past the
    // opposite side. Gravity in points away from the start; out is its negation. Unknown direction
    // 9 gives zero frames and zero gravity.
    const struct {
        int direction;
        Rect frame;        // the banner's start for in, end for out
        Rect strip;        // the strip's frame for that direction
        Point gravityIn, gravityOut;
    } frames[] = {
        {0, {0, -h, w, h}, {0, h, w, h}, {0, 1}, {0, -1}},
        {1, {0, h, w, h}, {0, -h, w, h}, {0, -1}, {0, 1}},
        {2, {-w, 0, w, h}, {w, 0, w, h}, {1, 0}, {-1, 0}},
        {3, {w, 0, w, h}, {-w, 0, w, h}, {-1, 0}, {1, 0}},
        {9, {0, 0, w, h}, {0, 0, w, h}, {0, 0}, {-0.0, -0.0}},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.direction);
        const auto toast = make({{key(kBNToastNotificationTypeKey), std::int64_t{1}},
                                 {key(kBNToastAnimationInDirectionKey), std::int64_t{f.direction}},
                                 {key(kBNToastAnimationOutDirectionKey), std::int64_t{f.direction}}});
        EXPECT_EQ(toast->notificationViewAnimationFrame1(), f.frame);
        EXPECT_EQ(toast->notificationViewAnimationFrame2(), f.frame);
        EXPECT_EQ(toast->statusBarViewAnimationFrame1(), f.strip);
        EXPECT_EQ(toast->statusBarViewAnimationFrame2(), f.strip);
        EXPECT_EQ(toast->inGravityDirection(), f.gravityIn);
        EXPECT_EQ(toast->outGravityDirection(), f.gravityOut);
    }

    // Presentation 1 pushes the strip and 0 covers it. For direction 0 with cover, the in line is
    // at h + 0.5 = 65.5, half a point below the shown banner. With push it is at 2 (h - 2) = 126,
    // where the strip ends up. Both presentations leave through the same out line: -h - 0.5 for
    // direction 0, and so on for the other directions.
    const struct {
        int presentation;
        int direction;
        Point in1, in2, out1, out2;
    } points[] = {
        {0, 0, {0, h + 0.5}, {w, h + 0.5}, {w, -h - 0.5}, {0, -h - 0.5}},
        {1, 0, {0, 2 * (h - 2)}, {w, 2 * (h - 2)}, {w, -h - 0.5}, {0, -h - 0.5}},
        {0, 1, {w, -0.5}, {0, -0.5}, {0, 2 * h + 0.5}, {w, 2 * h + 0.5}},
        {1, 1, {w, -h + 2.5}, {0, -h + 2.5}, {0, 2 * h + 0.5}, {w, 2 * h + 0.5}},
        {0, 2, {w + 1, h}, {w + 1, 0}, {-w - 0.5, 0}, {-w - 0.5, h}},
        {1, 2, {2 * w - 2.5, h}, {2 * w - 2.5, 0}, {-w - 0.5, 0}, {-w - 0.5, h}},
        {0, 3, {-1, 0}, {-1, h}, {2 * w + 1, h}, {2 * w + 1, 0}},
        {1, 3, {-w + 2.5, 0}, {-w + 2.5, h}, {2 * w + 1, h}, {2 * w + 1, 0}},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p.presentation << "/" << p.direction);
        const auto toast = make({{key(kBNToastNotificationTypeKey), std::int64_t{1}},
                                 {key(kBNToastNotificationPresentationTypeKey), std::int64_t{p.presentation}},
                                 {key(kBNToastAnimationInDirectionKey), std::int64_t{p.direction}},
                                 {key(kBNToastAnimationOutDirectionKey), std::int64_t{p.direction}}});
        EXPECT_EQ(toast->inCollisionPoint1(), p.in1);
        EXPECT_EQ(toast->inCollisionPoint2(), p.in2);
        EXPECT_EQ(toast->outCollisionPoint1(), p.out1);
        EXPECT_EQ(toast->outCollisionPoint2(), p.out2);
    }
    // Direction 5 has no collision point, so the optional is empty.
    EXPECT_FALSE(make({{key(kBNToastAnimationInDirectionKey), std::int64_t{5}}})->inCollisionPoint1());
}

TEST_F(BannerTest, RespondersBecomeRecognisersAndTheDefaultsComeOnce) {
    // Interaction types are bits. 240 is the union of the four taps, so it has a name; 255 mixes
    // swipes and taps, and 0 has no bits, so neither is named.
    EXPECT_EQ(BNToastInteractionTypeName(240), "Any Tap");
    EXPECT_EQ(BNToastInteractionTypeName(16), "Tap Once");
    EXPECT_EQ(BNToastInteractionTypeName(128), "Two Fingers Tap Twice");
    EXPECT_FALSE(BNToastInteractionTypeName(255));
    EXPECT_FALSE(BNToastInteractionTypeName(0));

    using R = BNToastGestureRecognizer;
    // Only the exact unions 15 and 240 are split into one recogniser per bit: swipes 1 up, 2 left,
    // 4 down, 8 right, and taps 16 to 128 by touches and taps. Any other set of bits, such as 3 or
    // 48, gives one recogniser carrying the whole set. 256 gives none. The direction listed for
    // taps is never compared.
    const struct {
        int type;
        std::vector<std::tuple<R::Kind, int, int, int, SwipeDirection>> expected;
        // kind, interaction type, touches, taps, direction
    } cases[] = {
        {15, {{R::Kind::swipe, 1, 1, 1, SwipeDirection::up}, {R::Kind::swipe, 2, 1, 1, SwipeDirection::left},
              {R::Kind::swipe, 4, 1, 1, SwipeDirection::down}, {R::Kind::swipe, 8, 1, 1, SwipeDirection::right}}},
        {240, {{R::Kind::tap, 16, 1, 1, SwipeDirection::right}, {R::Kind::tap, 32, 1, 2, SwipeDirection::right},
               {R::Kind::tap, 64, 2, 1, SwipeDirection::right}, {R::Kind::tap, 128, 2, 2, SwipeDirection::right}}},
        {3, {{R::Kind::swipe, 3, 1, 1, SwipeDirection::right}}},
        {48, {{R::Kind::tap, 48, 1, 1, SwipeDirection::right}}},
        {256, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto made = BNToast::gestureRecognizersForInteractionResponder({{c.type, true, {}}});
        ASSERT_EQ(made.size(), c.expected.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
            const auto& [kind, type, touches, taps, direction] = c.expected[i];
            EXPECT_EQ(made[i].kind, kind);
            EXPECT_EQ(made[i].interactionType, type);
            if (kind == R::Kind::tap) {
                EXPECT_EQ(made[i].touchesRequired, touches);
                EXPECT_EQ(made[i].tapsRequired, taps);
            } else {
                EXPECT_EQ(made[i].direction, direction);
            }
            // Each recogniser carries the responder's dismiss flag, which is true in every case
            // here.
            EXPECT_TRUE(made[i].automaticallyDismiss);
        }
    }

    // Default responders: once, before the banner's own; and once for a banner without any.
    BNToast::setDefaultOptions({{key(kBNToastInteractionRespondersKey), BNToastResponders{{16, false, {}}}}});
    // The default responder yields one recogniser for a toast that has none of its own.
    EXPECT_EQ(make({})->gestureRecognizers().size(), 1U);
    const auto both = make({{key(kBNToastInteractionRespondersKey), BNToastResponders{{4, true, {}}}}})
                          ->gestureRecognizers();
    // The default recogniser comes first, then the toast's own, with no duplicates.
    ASSERT_EQ(both.size(), 2U);
    EXPECT_EQ(both[0].interactionType, 16);
    EXPECT_EQ(both[1].interactionType, 4);
}

// Steps a fall until it settles (or gives up), keeping what each step reported.
struct GravityRun {
    std::vector<BNGravityWorld> worlds;
    std::vector<BNGravityEvents> events;

    // worlds[k] and events[k] are the state after step k + 1 and what happened during it; the
    // starting world is not stored. The limit caps runs that never settle.
    GravityRun(BNGravityWorld world, int limit = 1000) {
        while (!world.settled && int(worlds.size()) < limit) {
            auto [next, happened] = BNGravityAdvance(world, kBNGravityStep);
            world = next;
            worlds.push_back(world);
            events.push_back(happened);
        }
    }
    // Steps (1-based) at whose end the item left the line.
    std::vector<int> departures(std::size_t item) const {
        // Step numbers are 1-based, so the state at the end of step s is worlds[s - 1].
        std::vector<int> steps;
        for (std::size_t k = 0; k < events.size(); ++k) {
            for (auto i : events[k].leftBoundary) {
                if (i == item) {
                    steps.push_back(int(k) + 1);
                }
            }
        }
        return steps;
    }
};

TEST(BannerGravityTest, ABannerFallsBouncesOffTheLineAndComesToRestOnIt) {
    // Semi-implicit Euler at 1000 points/s² per unit of magnitude.
    const BNGravityBody banner{{0, -65, 414, 65}, true};
    // The line at 1000 is too far to reach in two steps. Velocity is updated before position: v =
    // 1000 × 0.1 = 100, then y = -65 + 100 × 0.1 = -55. The next step gives v = 200 and y = -55 +
    // 20 = -35.
    BNGravityWorld world = BNGravityStart(std::span(&banner, 1), {0, 1}, {0, 1000}, 1.0);
    auto [one, none] = BNGravityAdvance(world, 0.1);
    EXPECT_DOUBLE_EQ(one.items[0].velocity, 100);
    EXPECT_DOUBLE_EQ(one.items[0].position, -65 + 10);
    EXPECT_DOUBLE_EQ(BNGravityAdvance(one, 0.1).first.items[0].position, -65 + 30);

    // Onto the line at 65.5: the foot arrives after 22 steps, the first bounce leaves it in
    // the next, each bounce is lower than the one before, and the banner rests at 0.5.
    const GravityRun run(BNGravityStart(std::span(&banner, 1), {0, 1}, {0, 65.5}, 1.0));
    // At 1/60 s a step, the fall after n steps is 1000/3600 × n(n + 1)/2. That is about 64.2 after
    // 21 steps and 70.3 after 22, so step 22 clamps the foot at 65.5 and step 23 is the first
    // departure.
    ASSERT_TRUE(run.worlds.back().settled);
    EXPECT_DOUBLE_EQ(run.worlds.back().items[0].position, 0.5);
    const auto left = run.departures(0);
    ASSERT_GE(left.size(), 2U);
    EXPECT_EQ(left.front(), 23);
    // worlds[21] is the end of step 22, where the banner's leading edge was clamped onto the line.
    EXPECT_DOUBLE_EQ(run.worlds[21].items[0].leading(), 65.5) << "stopped exactly at the line";
    std::vector<double> heights;  // the highest point of each bounce, above the rest
    // Each bounce runs from its departure to the next one, or to the end of the run. Its height is
    // how far its smallest y, the highest point since y grows downwards, lies above the rest
    // position 0.5.
    for (std::size_t b = 0; b < left.size(); ++b) {
        const int end = b + 1 < left.size() ? left[b + 1] : int(run.worlds.size());
        double lowest = HUGE_VAL;
        for (int k = left[b]; k < end; ++k) {
            lowest = std::min(lowest, run.worlds[k - 1].items[0].position);
        }
        heights.push_back(0.5 - lowest);
    }
    for (std::size_t b = 1; b < heights.size(); ++b) {
        EXPECT_LT(heights[b], heights[b - 1]);
    }
    EXPECT_GT(heights.front(), 5);
    // The leading edge is never past the line at the end of any step.
    for (const auto& w : run.worlds) {
        EXPECT_LE(w.items[0].leading(), 65.5);
    }

    // Starting on the line it never leaves it: the fall settles with no contact ending, which
    // is why a settled fall runs the completion it still holds.
    const GravityRun resting(BNGravityStart(std::span(&banner, 1), {0, 1}, {0, 0}, 1.0));
    // The leading edge starts exactly on the line at 0, so the run settles within two steps and
    // never departs.
    EXPECT_TRUE(resting.worlds.back().settled);
    EXPECT_TRUE(resting.departures(0).empty());
    EXPECT_LE(resting.worlds.size(), 2U);
}

TEST(BannerGravityTest, EveryDirectionEndsWithTheLeadingEdgeOnTheLine) {
    const struct {
        Point direction;
        Rect start;
        Point boundary;
        Rect end;
    } cases[] = {
        {{0, 1}, {0, -65, 414, 65}, {414, 65.5}, {0, 0.5, 414, 65}},
        {{0, -1}, {0, 65, 414, 65}, {0, -0.5}, {0, -0.5, 414, 65}},
        {{1, 0}, {-414, 0, 414, 65}, {415, 65}, {1, 0, 414, 65}},
        {{-1, 0}, {414, 0, 414, 65}, {-1, 0}, {-1, 0, 414, 65}},
    };
    for (const auto& c : cases) {
        const BNGravityBody body{c.start, true};
        // Each boundary sits half a point (up, down) or one point (left, right) past the far edge.
        // The end frame is the start frame moved until its leading edge meets the line: y = 65.5 -
        // 65 = 0.5 going down, and x = 415 - 414 = 1 going right.
        const auto start = BNGravityStart(std::span(&body, 1), c.direction, c.boundary, 2.0);
        // Every case must be able to reach the line, or the run below would only end at the time
        // limit.
        ASSERT_TRUE(BNGravityReachesBoundary(start));
        const GravityRun run(start);
        ASSERT_TRUE(run.worlds.back().settled) << c.direction.x << "," << c.direction.y;
        EXPECT_EQ(BNGravityFrame(c.start, start.items[0], run.worlds.back().items[0], c.direction),
                  c.end);
    }
}

TEST(BannerGravityTest, ThePushedStripAndTheBannerMeetPartAndRestStacked) {
    // The strip (ahead) lands on the line at 124 and bounces into the banner falling 35
    // points behind it: they meet, part, and come to rest one on the other.
    const BNGravityBody bodies[] = {{{0, -100, 414, 65}, true}, {{0, 0, 414, 64}, true}};
    // Index 0 is the banner and index 1 is the strip, so any parted pair must be (0, 1). At rest
    // the strip sits on the line at 124 - 64 = 60 and the banner on the strip at 60 - 65 = -5.
    const GravityRun run(BNGravityStart(bodies, {0, 1}, {0, 124}, 1.0));
    ASSERT_TRUE(run.worlds.back().settled);
    int parted = 0;
    for (const auto& e : run.events) {
        for (const auto& pair : e.parted) {
            EXPECT_EQ(pair, (std::pair<std::size_t, std::size_t>{0, 1}));
            ++parted;
        }
    }
    EXPECT_GT(parted, 0) << "the banner bounced off the strip";
    EXPECT_FALSE(run.departures(1).empty()) << "the strip bounced off the line";
    EXPECT_DOUBLE_EQ(run.worlds.back().items[1].position, 60) << "the strip on the line";
    EXPECT_DOUBLE_EQ(run.worlds.back().items[0].position, -5) << "the banner on the strip";

    // Touching from the start, whatever the pull and however heavy the banner is against the
    // strip: the banner never passes through it, and both come to rest, stacked, well before
    // the longest fall.
    const struct {
        double banner, strip;
    } sizes[] = {{20, 19}, {65, 64}, {90, 64}, {128, 64}, {65, 20}};
    for (const double magnitude : {1.0, 20.0, 100.0}) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << magnitude << ": " << size.banner << " on "
                                            << size.strip);
            // The same line the push presentation uses: 2 (banner - 2). For a 65-point banner that
            // is 126.
            const double line = 2 * (size.banner - 2);
            const BNGravityBody stack[] = {{{0, -size.banner, 414, size.banner}, true},
                                           {{0, 0, 414, size.strip}, true}};
            const GravityRun fall(BNGravityStart(stack, {0, 1}, {0, line}, magnitude));
            ASSERT_TRUE(fall.worlds.back().settled);
            EXPECT_LT(fall.worlds.size(), 300U);
            for (const auto& w : fall.worlds) {
                // At the end of every step the banner's leading edge stays at or above the strip's
                // top, and the strip stays at or above the line. 1e-9 allows for rounding.
                ASSERT_LE(w.items[0].leading(), w.items[1].position + 1e-9);
                ASSERT_LE(w.items[1].leading(), line + 1e-9);
            }
            // Whatever the pull, the strip ends on the line and the banner ends on the strip.
            EXPECT_DOUBLE_EQ(fall.worlds.back().items[1].position, line - size.strip);
            EXPECT_DOUBLE_EQ(fall.worlds.back().items[0].position, line - size.strip - size.banner);
        }
    }
}

TEST(BannerGravityTest, AFallTooWeakToArriveEndsAfterItsLongestWhereItStands) {
    const BNGravityBody banner{{0, -65, 414, 65}, true};
    // A magnitude of 1e-6 can never cover 65.5 points. The run settles only when kBNGravityLongest
    // has elapsed, give or take one step, and leaves the banner short of the line.
    const GravityRun run(BNGravityStart(std::span(&banner, 1), {0, 1}, {0, 65.5}, 1e-6));
    ASSERT_TRUE(run.worlds.back().settled);
    EXPECT_NEAR(run.worlds.back().elapsed, kBNGravityLongest, kBNGravityStep);
    EXPECT_LT(run.worlds.back().items[0].leading(), 65.5);
}

// BNGravityReachesBoundary answers from the starting world alone. It must be false for zero,
// negative or NaN magnitude, for no direction, for a line behind the body (pulled up toward a line
// at y 100 below it), and for a body that takes no part in collisions.
TEST(BannerGravityTest, FallsThatCanNeverMeetTheLineAreKnownAtTheStart) {
    const BNGravityBody ahead{{0, 0, 414, 65}, true};
    const BNGravityBody loose{{0, 0, 414, 65}, false};
    const struct {
        const char* name;
        BNGravityBody body;
        Point direction;
        double magnitude;
        bool reaches;
    } cases[] = {
        {"falls onto it", ahead, {0, 1}, 1.0, true},
        {"no gravity", ahead, {0, 1}, 0.0, false},
        {"pulled away", ahead, {0, 1}, -1.0, false},
        {"not a number", ahead, {0, 1}, std::nan(""), false},
        {"no direction", ahead, {0, 0}, 1.0, false},
        {"already past the line", ahead, {0, -1}, 1.0, false},
        {"takes no part in collisions", loose, {0, 1}, 1.0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BNGravityReachesBoundary(
                      BNGravityStart(std::span(&c.body, 1), c.direction, {0, 100}, c.magnitude)),
                  c.reaches)
            << c.name;
    }
}

// The manager on a 414 x 736 window with a page under it.
class BannerManagerTest : public BannerTest {
protected:
    BannerManagerTest() {
        // The window is shown before the manager is built on it and on the virtual loop.
        world.window->show();
        manager = std::make_unique<BNToastManager>(*world.window, world.loop);
    }
    ~BannerManagerTest() override {
        // The manager goes before UiWorld::flushDeletes runs and while world, a member, still
        // exists; members are destroyed only after this body.
        manager.reset();
        UiWorld::flushDeletes();
    }
    // Null when the queue is empty.
    BNToastView* view() {
        auto head = manager->notification();
        return head ? &head->notificationView() : nullptr;
    }
    platform::ui::View* strip() {
        auto head = manager->notification();
        return head ? head->existingStatusBarView() : nullptr;
    }
    // The identifier equals the text, so a test can track a banner by either.
    BNToastOptions named(std::string id, double time = 2.0) {
        return {{key(kBNToastTextKey), id}, {key(kBNToastIdentifierKey), id},
                {key(kBNToastTimeIntervalKey), time}};
    }

    UiWorld world;
    platform::ui::RecordingAccessibility accessibility;
    platform::ScopedInstall<platform::ui::Accessibility> installAccessibility{&accessibility};
    std::unique_ptr<BNToastManager> manager;
    // Leaves no BannerPresenter installed unless a test installs the manager itself, as the first
    // manager test does.
    platform::ScopedInstall<platform::BannerPresenter> installPresenter{nullptr};
    // Completions append here, so a test can check their order.
    std::vector<std::string> done;
};

TEST_F(BannerManagerTest, TheErrorBannerSlidesInStaysAndSlidesOutOnTheVirtualClock) {
    platform::ScopedInstall<platform::BannerPresenter> install(manager.get());
    // Goes through the presenter installed just above, so it reaches the manager.
    TQUtils::showToast("The watch is disconnected.");
    ASSERT_TRUE(manager->showingNotification());
    auto banner = manager->notification();
    EXPECT_EQ(banner->state(), BNToastState::entering);
    EXPECT_TRUE(manager->container().isVisible());
    // The container is as tall as the strip it covers, not the 65-point banner.
    EXPECT_EQ(manager->container().frame(), (Rect{0, 0, 414, 64})) << "20 + 45 - 1";
    EXPECT_EQ(view()->label().text(), "The watch is disconnected.");
    EXPECT_EQ(view()->backgroundColor(), (platform::ui::Color{237 / 255.0, 110 / 255.0, 43 / 255.0, 1}));
    EXPECT_EQ(view()->frame(), (Rect{0, -65, 414, 65})) << "just above the container";
    EXPECT_EQ(strip()->frame(), (Rect{0, 0, 414, 64}));
    // With the default push presentation, the strip is shown and moved out below the banner.
    EXPECT_TRUE(strip()->isVisible()) << "push";
    EXPECT_EQ(manager->recognizers().size(), 4U);

    // 0.4 s is the default in-time, after which the banner is displayed and the single animation
    // record shows that duration.
    world.loop.advance(0.4);
    EXPECT_EQ(banner->state(), BNToastState::displaying);
    EXPECT_EQ(view()->frame(), (Rect{0, 0, 414, 64}));
    EXPECT_EQ(strip()->frame(), (Rect{0, 65, 414, 65})) << "pushed out below";
    EXPECT_EQ(world.animator.records().at(0).duration, 0.4);
    EXPECT_TRUE(accessibility.announcements.empty());

    // At 2.39 s the announcement has been made but the 2 s display time has not run out; it runs
    // out at 2.4 s.
    world.loop.advance(1.99);
    EXPECT_EQ(accessibility.announcements, std::vector<std::string>{"Alert: The watch is disconnected., "});
    EXPECT_EQ(banner->state(), BNToastState::displaying);
    world.loop.advance(0.01);
    EXPECT_EQ(banner->state(), BNToastState::exiting);
    // Exiting turns the recognisers off, so gestures cannot act during the exit.
    EXPECT_FALSE(manager->recognizers().front().enabled);
    world.loop.advance(0.4);
    // Completed at 2.8 s, that is, 0.4 s in, 2 s shown and 0.4 s out.
    EXPECT_EQ(banner->state(), BNToastState::completed);
    EXPECT_EQ(banner->notificationView().frame(), (Rect{0, 65, 414, 65})) << "out at the bottom";
    EXPECT_EQ(banner->existingStatusBarView()->frame(), (Rect{0, 0, 414, 64})) << "back from the top";
    EXPECT_FALSE(manager->showingNotification());
    EXPECT_FALSE(manager->container().isVisible());
}

TEST_F(BannerManagerTest, QueuedBannersShowOneAtATimeAndACompletionMayAskForAnother) {
    // The third banner is asked for inside the first's completion, while the first is still the
    // head. It joins the queue behind the anonymous one.
    manager->showNotificationWithOptions(named("first"), [&] {
        done.push_back("first");
        EXPECT_EQ(manager->notification()->text(), "first") << "still the head while it runs";
        manager->showNotificationWithOptions(named("third"), [&] { done.push_back("third"); });
    });
    manager->showNotificationWithOptions({{key(kBNToastTextKey), std::string("anonymous")}},
                                         [&] { done.push_back("second"); });
    // The identifier list covers the head too, but it skips banners without an identifier.
    EXPECT_EQ(manager->notificationIdentifiersInQueue(), std::vector<std::string>{"first"})
        << "banners without an identifier are skipped";
    // The first banner takes 0.4 + 2 + 0.4 = 2.8 s. At 2.79 s nothing has completed; 0.01 s later
    // the first completion runs.
    world.loop.advance(2.79);
    EXPECT_TRUE(done.empty());
    EXPECT_EQ(manager->notificationIdentifiersInQueue(), (std::vector<std::string>{"first"}));
    world.loop.advance(0.01);
    EXPECT_EQ(done, std::vector<std::string>{"first"});
    EXPECT_EQ(manager->notification()->text(), "anonymous");
    EXPECT_EQ(manager->notificationIdentifiersInQueue(), std::vector<std::string>{"third"});
    // Each later banner takes another 2.8 s: the second completes at 5.6 s and the third at 8.4 s.
    world.loop.advance(2.8);
    EXPECT_EQ(done, (std::vector<std::string>{"first", "second"}));
    world.loop.advance(2.9);
    EXPECT_EQ(done, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_FALSE(manager->container().isVisible());
}

TEST_F(BannerManagerTest, DismissalsByCallIdentifierAndAll) {
    // Without animation: at once, with the completion, and the next one follows.
    manager->showNotificationWithOptions(named("a"), [&] { done.push_back("a"); });
    manager->showNotificationWithOptions(named("b"), [&] { done.push_back("b"); });
    world.loop.advance(1.0);
    // Without animation, the head's completion runs inside the call, and b at once becomes the
    // head and starts entering.
    manager->dismissNotification(false);
    EXPECT_EQ(done, std::vector<std::string>{"a"});
    EXPECT_EQ(manager->notification()->text(), "b");
    // The first banner's timer finds another banner at the head and does nothing.
    world.loop.advance(1.5);
    // At 2.5 s, b entered at 1.0 s and is shown until 3.4 s, so a's old timer at 2.4 s must have
    // left it alone.
    EXPECT_EQ(manager->notification()->state(), BNToastState::displaying);

    // By identifier: only the waiting one goes; the one on screen stays.
    manager->showNotificationWithOptions(named("c"), [&] { done.push_back("c"); });
    manager->showNotificationWithOptions(named("d"), [&] { done.push_back("d"); });
    // A waiting banner dismissed by identifier is removed without its completion ever running: c
    // never appears in done.
    manager->dismissAllNotificationsWithIdentifier("c", true);
    EXPECT_EQ(manager->notificationIdentifiersInQueue(), (std::vector<std::string>{"b", "d"}));
    manager->dismissAllNotificationsWithIdentifier("b", true);
    // Dismissing the head by identifier with animation makes it leave in 0.4 s, and d follows.
    EXPECT_EQ(manager->notification()->state(), BNToastState::exiting);
    world.loop.advance(0.4);
    EXPECT_EQ(done, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(manager->notification()->text(), "d");

    // Forced interaction without responders stays until a call.
    manager->dismissAllNotifications(false);
    manager->showNotificationWithOptions(
        {{key(kBNToastForceUserInteractionKey), true}, {key(kBNToastTextKey), std::string("stay")}},
        [&] { done.push_back("stay"); });
    // A banner that forces user interaction but has no responder has no timer: it is still shown
    // after 100 s.
    world.loop.advance(100);
    EXPECT_EQ(manager->notification()->state(), BNToastState::displaying);
    manager->dismissNotification(true);
    world.loop.advance(0.4);
    EXPECT_EQ(done.back(), "stay");
    EXPECT_FALSE(manager->showingNotification());
    // An empty queue makes this a no-op.
    manager->dismissNotification(true);  // an empty queue: nothing
}

TEST_F(BannerManagerTest, DismissingAllWithoutAnimationLeavesNothingOnScreen) {
    for (const char* id : {"a", "b", "c"}) {
        manager->showNotificationWithOptions(named(id), [&, id] { done.push_back(id); });
    }
    world.loop.advance(1.0);
    // The head's completion runs at once, while b and c are dropped and their completions never
    // run, even 10 s later.
    manager->dismissAllNotifications(false);
    EXPECT_EQ(done, std::vector<std::string>{"a"}) << "the waiting ones are dropped unshown";
    EXPECT_FALSE(manager->showingNotification());
    EXPECT_FALSE(manager->container().isVisible());
    world.loop.advance(10);
    EXPECT_EQ(done, std::vector<std::string>{"a"});

    // With animation the same: the head leaves, nothing follows.
    manager->showNotificationWithOptions(named("x"), [&] { done.push_back("x"); });
    manager->showNotificationWithOptions(named("y"), [&] { done.push_back("y"); });
    world.loop.advance(1.0);
    // With animation, the head x finishes its 0.4 s exit and completes; y is dropped.
    manager->dismissAllNotifications(true);
    world.loop.advance(0.4);
    EXPECT_EQ(done, (std::vector<std::string>{"a", "x"}));
    EXPECT_FALSE(manager->container().isVisible());
}

TEST_F(BannerManagerTest, ALateAnimationEndNeverRemovesTheBannerAfterIt) {
    manager->showNotificationWithOptions(named("a"), [&] { done.push_back("a"); });
    manager->showNotificationWithOptions(named("b"), [&] { done.push_back("b"); });
    // 0.4 s in plus 2 s shown puts a in its exit at 2.4 s.
    world.loop.advance(2.4);
    ASSERT_EQ(manager->notification()->state(), BNToastState::exiting);
    // A dismissal while the banner leaves does nothing: its exit completes it.
    manager->dismissNotification(false);
    // Neither call completes a early or drops b: a completes only when its exit ends.
    manager->dismissNotification(true);
    EXPECT_TRUE(done.empty());
    world.loop.advance(0.4);
    EXPECT_EQ(done, std::vector<std::string>{"a"});
    ASSERT_TRUE(manager->showingNotification());
    EXPECT_EQ(manager->notification()->text(), "b");

    // Dismissed without animation while entering: the entry's end finds it completed.
    manager->showNotificationWithOptions(named("c"), [&] { done.push_back("c"); });
    // b entered at 2.8 s and ends at 5.6 s, when c starts entering.
    world.loop.advance(2.8);  // b ends, c starts entering
    ASSERT_EQ(manager->notification()->text(), "c");
    manager->showNotificationWithOptions(named("d"), [&] { done.push_back("d"); });
    // c completes at once while entering, and d takes its place. 0.4 s later, c's entry animation
    // ends without removing d, which is displayed by then.
    manager->dismissNotification(false);
    EXPECT_EQ(manager->notification()->text(), "d");
    world.loop.advance(0.4);
    EXPECT_EQ(done, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(manager->notification()->state(), BNToastState::displaying);
}

TEST_F(BannerManagerTest, GesturesFireTheirRespondersOnceAndDismiss) {
    std::vector<int> fired;
    // Each responder records the type it was fired with, so a test can tell which bit of a
    // composite type matched.
    const auto responder = [&](int type, bool dismiss) {
        return BNToastInteractionResponder{type, dismiss, [&fired](int t) { fired.push_back(t); }};
    };
    // Injected gestures.
    manager->showNotificationWithOptions(
        {{key(kBNToastInteractionRespondersKey),
          BNToastResponders{responder(15, true), responder(32, false)}}},
        [&] { done.push_back("swiped"); });
    world.loop.advance(0.4);
    // Two taps with one finger fire only the non-dismissing 32 responder, so the banner stays.
    manager->handleGesture({Gesture::Kind::tap, SwipeDirection::right, 1, 2});
    EXPECT_EQ(fired, std::vector<int>{32});
    EXPECT_EQ(manager->notification()->state(), BNToastState::displaying);
    // A left swipe fires the type-15 responder with bit 2 alone, and because that responder
    // dismisses, the banner starts leaving.
    manager->handleGesture({Gesture::Kind::swipe, SwipeDirection::left, 1, 1});
    EXPECT_EQ(fired, (std::vector<int>{32, 2}));
    EXPECT_EQ(manager->notification()->state(), BNToastState::exiting);
    manager->handleGesture({Gesture::Kind::swipe, SwipeDirection::up, 1, 1});
    EXPECT_EQ(fired, (std::vector<int>{32, 2})) << "recognisers are off while it leaves";
    world.loop.advance(0.4);
    EXPECT_EQ(done, std::vector<std::string>{"swiped"});

    // Each direction of a type-15 responder reports its own bit.
    for (const auto& [direction, bit] : std::vector<std::pair<SwipeDirection, int>>{
             {SwipeDirection::up, 1}, {SwipeDirection::down, 4}, {SwipeDirection::right, 8}}) {
        fired.clear();
        manager->showNotificationWithOptions(
            {{key(kBNToastInteractionRespondersKey), BNToastResponders{responder(15, true)}}}, {});
        world.loop.advance(0.4);
        // Each swipe both fires its own bit and dismisses. After the 0.4 s exit nothing is left,
        // because no other banner is queued.
        manager->handleGesture({Gesture::Kind::swipe, direction, 1, 1});
        EXPECT_EQ(fired, std::vector<int>{bit});
        world.loop.advance(0.4);
        EXPECT_FALSE(manager->showingNotification());
    }

    // Real events on the container: a click is one tap of one finger.
    fired.clear();
    manager->showNotificationWithOptions(
        {{key(kBNToastInteractionRespondersKey), BNToastResponders{responder(240, true)}}},
        [&] { done.push_back("tapped"); });
    world.loop.advance(0.4);
    // A real left click inside the container must become the one-finger single tap, bit 16 of type
    // 240.
    QTest::mouseClick(&manager->container(), Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_EQ(fired, std::vector<int>{16});
    world.loop.advance(0.4);
    EXPECT_EQ(done.back(), "tapped");
    // The display timer of the tapped banner finds none and does nothing.
    world.loop.advance(3);
}

TEST_F(BannerManagerTest, ATouchOutsideTheBannerReachesThePage) {
    // The page's button lies below the banner area, at y 200 to 260.
    auto* page = new platform::ui::View;
    auto* button = new platform::ui::Button(page);
    button->setFrame({0, 200, 414, 60});
    int pressed = 0;
    button->onAction([&] { ++pressed; });
    world.window->setRootView(page);
    std::vector<int> fired;
    manager->showNotificationWithOptions(
        {{key(kBNToastInteractionRespondersKey),
          BNToastResponders{{240, true, [&](int t) { fired.push_back(t); }}}}},
        {});
    world.loop.advance(0.4);
    // Finds the widget under the window point the way a click would, then clicks it in that
    // widget's own coordinates.
    const auto clickWindowAt = [&](QPoint at) {
        QWidget* target = world.window->childAt(at);
        EXPECT_NE(target, nullptr);
        if (target != nullptr) {
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(world.window.get(), at));
        }
        return target;
    };
    // A click outside the banner reaches the page's button, fires no responder and leaves the
    // banner shown.
    EXPECT_EQ(clickWindowAt(QPoint(200, 230)), button);
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(manager->notification()->state(), BNToastState::displaying);
    // Inside the banner area the container takes the click and the 240 responder fires with 16.
    EXPECT_EQ(clickWindowAt(QPoint(200, 10)), &manager->container()) << "the 19-point banner area";
    EXPECT_EQ(fired, std::vector<int>{16});
}

TEST_F(BannerManagerTest, SpringAndGravityRunOnTheVirtualClock) {
    manager->showNotificationWithOptions(
        {{key(kBNToastAnimationInTypeKey), std::int64_t{1}},
         {key(kBNToastAnimationSpringDampingKey), 0.3},
         {key(kBNToastAnimateSpringVelocityKey), std::int64_t{2}},
         {key(kBNToastAnimationOutTypeKey), std::int64_t{2}},
         {key(kBNToastNotificationPresentationTypeKey), std::int64_t{0}},
         {key(kBNToastAnimationOutDirectionKey), std::int64_t{0}},
         {key(kBNToastTextKey), std::string("springs in, falls out")}},
        [&] { done.push_back("fell"); });
    // Presentation 0 covers, so the strip is hidden.
    EXPECT_FALSE(strip()->isVisible()) << "cover";
    world.loop.advance(0.4);
    EXPECT_EQ(world.animator.records().back().curve, platform::ui::Curve::spring);
    // The damping goes through a float on its way to the animator, so the expected value is built
    // the same way. The velocity was given as an integer.
    EXPECT_EQ(world.animator.records().back().spring, (platform::ui::Spring{double(0.3f), 2}));
    EXPECT_EQ(view()->frame(), (Rect{0, 0, 414, 19}));
    world.loop.advance(2.0);
    EXPECT_EQ(manager->notification()->state(), BNToastState::exiting);
    // Up out of the 20-point area: 20.5 points at 1000 pt/s² takes 12 steps of 1/60 s; the
    // banner bounces off the line in the next, and that end of contact completes it.
    world.loop.advance(12 * kBNGravityStep);
    EXPECT_TRUE(done.empty());
    // After 12 steps the banner has reached the out line at -20.5 but is still in contact, so
    // nothing has completed.
    EXPECT_DOUBLE_EQ(view()->frame().y, -20.5);
    world.loop.advance(kBNGravityStep);
    EXPECT_EQ(done, std::vector<std::string>{"fell"});
    EXPECT_FALSE(manager->container().isVisible());

    // Gravity in: from above onto the line under the area; the first bounce off it starts
    // the display time, later ones lift the banner less, and it comes to rest on the line.
    manager->showNotificationWithOptions(
        {{key(kBNToastAnimationInTypeKey), std::int64_t{2}},
         {key(kBNToastNotificationPresentationTypeKey), std::int64_t{0}},
         {key(kBNToastTextKey), std::string("falls in")}},
        {});
    auto banner = manager->notification();
    // Twelve steps bring the banner onto the line, at y 0.5, while it is still entering; the next
    // step's bounce starts its display time.
    world.loop.advance(12 * kBNGravityStep);
    EXPECT_EQ(banner->state(), BNToastState::entering);
    EXPECT_DOUBLE_EQ(banner->notificationView().frame().y, 0.5) << "the line at h + 0.5";
    world.loop.advance(kBNGravityStep);
    EXPECT_EQ(banner->state(), BNToastState::displaying);
    // Smaller y is higher, so the minimum over the next second is the highest point of the
    // bounces.
    double highest = 0.5;
    for (int k = 0; k < 60; ++k) {
        world.loop.advance(kBNGravityStep);
        highest = std::min(highest, banner->notificationView().frame().y);
    }
    EXPECT_LT(highest, -2) << "it bounced";
    EXPECT_DOUBLE_EQ(banner->notificationView().frame().y, 0.5);
}

TEST_F(BannerManagerTest, PushedGravityMovesTheStripAndTheQueueGoesOn) {
    const BNToastOptions falling{{key(kBNToastAnimationInTypeKey), std::int64_t{2}},
                                 {key(kBNToastAnimationOutTypeKey), std::int64_t{2}},
                                 {key(kBNToastTextKey), std::string("pushed")}};
    manager->showNotificationWithOptions(falling, [&] { done.push_back("first"); });
    manager->showNotificationWithOptions(falling, [&] { done.push_back("second"); });
    const auto first = manager->notification();
    // The strip falls out of the area, the banner comes down after it and they land on the
    // line at 2 (h - 2) = 36: the 19-point strip sits on it, the 20-point banner on the strip.
    world.loop.advance(2.0);
    EXPECT_EQ(first->state(), BNToastState::displaying);
    // 17 = 36 - 19 for the strip on the line, and -3 = 17 - 20 for the banner on the strip.
    EXPECT_DOUBLE_EQ(strip()->frame().y, 17);
    EXPECT_DOUBLE_EQ(view()->frame().y, -3);
    // Out at the bottom: both fall onto the line under the area, and the first end of a
    // contact completes the banner; the second one then falls in.
    world.loop.advance(2.0);
    // Out at the bottom, the first end of contact completes the first banner and the second one
    // becomes the head.
    EXPECT_EQ(done, std::vector<std::string>{"first"});
    EXPECT_NE(manager->notification(), first);
    world.loop.advance(10.0);
    EXPECT_EQ(done, (std::vector<std::string>{"first", "second"}));
}

TEST_F(BannerManagerTest, AFallThatCanNeverEndStillShowsAndCompletesItsBanner) {
    // Without gravity nothing reaches the line, and no contact would ever end the animation.
    manager->showNotificationWithOptions({{key(kBNToastAnimationInTypeKey), std::int64_t{2}},
                                          {key(kBNToastAnimationOutTypeKey), std::int64_t{2}},
                                          {key(kBNToastAnimationGravityMagnitudeKey), 0.0}},
                                         [&] { done.push_back("done"); });
    // Queued behind the first banner, which is already displayed because its fall in can never
    // reach the line.
    manager->showNotificationWithMessage("next", [&] { done.push_back("next"); });
    EXPECT_EQ(manager->notification()->state(), BNToastState::displaying);
    world.loop.advance(2.0);
    // The 2 s display time still runs, and the out fall, which can never reach the line either,
    // completes the banner at once. The queued message then takes its own 2.8 s.
    EXPECT_EQ(done, std::vector<std::string>{"done"});
    world.loop.advance(3.0);
    EXPECT_EQ(done, (std::vector<std::string>{"done", "next"}));
}

TEST_F(BannerManagerTest, NoAnnouncementWithoutTextAndOddAnimationKindsStillComplete) {
    manager->showNotificationWithOptions({{key(kBNToastAnimationInTypeKey), std::int64_t{7}},
                                          {key(kBNToastAnimationOutTypeKey), std::int64_t{7}}},
                                         [&] { done.push_back("done"); });
    // Unknown animation type 7 moves nothing: the banner is displayed at once, stays at its start
    // above the area, and completes after the 2 s display time.
    EXPECT_EQ(manager->notification()->state(), BNToastState::displaying);
    EXPECT_EQ(view()->frame(), (Rect{0, -20, 414, 20})) << "nothing moves";
    world.loop.advance(2.0);
    EXPECT_EQ(done, std::vector<std::string>{"done"});
    // The banner has no text, so nothing is announced.
    EXPECT_TRUE(accessibility.announcements.empty());
}

TEST_F(BannerTest, TheBannerViewLaysOutFromItsOptionsWithTheFakeMetrics) {
    UiWorld world({320, 568});
    const auto image = platform::image::imageOf(QImage(30, 30, QImage::Format_ARGB32));
    const struct {
        const char* name;
        BNToastOptions options;
        double height;
        Rect label, subtitle, imageFrame;
    } cases[] = {
        {"error banner", {{key(kBNToastTextKey), std::string("x")}}, 65, {10, 0, 300, 65}, {}, {0, 0, 0, 0}},
        {"right image",
         {{key(kBNToastImageKey), image}, {key(kBNToastImageAlignmentKey), std::int64_t{2}}},
         44, {10, 0, 276, 44}, {}, {276, 0, 44, 44}},
        {"left image",
         {{key(kBNToastImageKey), image}},
         44, {44, 0, 276, 44}, {}, {0, 0, 44, 44}},
        {"left indicator", {{key(kBNToastShowActivityIndicatorKey), true}}, 44, {44, 0, 276, 44}, {}, {0, 0, 0, 0}},
        {"under the status bar", {{key(kBNToastUnderStatusBarKey), true}}, 65, {10, 15, 300, 50}, {}, {0, 15, 0, 0}},
        // Text 12 pt: 14-point lines; "aaaa bbbb" at 12 pt on 300 points is one line.
        {"subtitle",
         {{key(kBNToastTextKey), std::string("aaaa bbbb")}, {key(kBNToastSubtitleTextKey), std::string("cc")}},
         65, {10, 18.5, 300, 14}, {10, 32.5, 300, 14}, {0, 0, 0, 0}},
        // Two 24-point lines of text, a 29-point subtitle line: too tall, the subtitle shrinks.
        {"subtitle squeezed",
         {{key(kBNToastTextKey), std::string(40, 'a')},
          {key(kBNToastFontKey), BNToastFont{"", 20}},
          {key(kBNToastSubtitleTextKey), std::string("cc")},
          {key(kBNToastSubtitleFontKey), BNToastFont{"", 24}}},
         65, {10, 5, 300, 48}, {10, 53, 300, 7}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto toast = make(c.options);
        BNToastView view;
        view.setFrame({0, 0, 320, c.height});
        view.setToast(toast.get());
        EXPECT_EQ(view.label().frame(), c.label);
        // The subtitle frame is checked only when the toast has subtitle text.
        if (toast->subtitleText()) {
            EXPECT_EQ(view.subtitleLabel().frame(), c.subtitle);
        }
        EXPECT_EQ(view.imageView().frame(), c.imageFrame);
    }
}

TEST_F(BannerTest, TheIndicatorTakesItsStyleAndStaysCentredInItsSquare) {
    UiWorld world({320, 568});
    const platform::ui::Color white{1, 1, 1, 1};
    const platform::ui::Color grey{0.5, 0.5, 0.5, 1};
    const struct {
        std::int64_t style;
        double side;
        platform::ui::Color colour;
    } cases[] = {{0, 37, white}, {1, 20, white}, {2, 20, grey}, {9, 20, white}};
    for (const auto& c : cases) {
        const auto toast = make({{key(kBNToastShowActivityIndicatorKey), true},
                                 {key(kBNToastActivityIndicatorViewStyleKey), c.style}});
        BNToastView view;
        view.setFrame({0, 0, 320, 44});
        view.setToast(toast.get());
        const Rect f = view.activityIndicator().frame();
        EXPECT_EQ(f.width, c.side) << c.style;
        // The spokes fill the square: a large one is drawn large.
        EXPECT_EQ(view.activityIndicator().style() == platform::ui::Spinner::Style::large,
                  c.side == platform::ui::Spinner::kLargeSide)
            << c.style;
        // Whatever the size, the indicator is centred on the 44 × 44 square at the view's left,
        // whose middle is (22, 22).
        EXPECT_EQ((Point{f.x + f.width / 2, f.y + f.height / 2}), (Point{22, 22})) << c.style;
        EXPECT_EQ(view.activityIndicator().color(), c.colour) << c.style;
    }
}

TEST_F(BannerTest, TheBannerViewGivesItsLabelsTheTextShadowsOnlyWithAColour) {
    UiWorld world({320, 568});
    using platform::ui::Shadow;
    const platform::ui::Color red{1, 0, 0, 1};
    const platform::ui::Color blue{0, 0, 1, 0.5};
    const struct {
        const char* name;
        BNToastOptions options;
        // A label gets a shadow only when its own colour is set; an offset alone gives none. Each
        // label takes its own offset, or {0, 0} if none is set.
        std::optional<Shadow> text, subtitle;
    } cases[] = {
        {"none", {}, std::nullopt, std::nullopt},
        {"an offset without a colour", {{key(kBNToastTextShadowOffsetKey), platform::ui::Size{2, 2}}},
         std::nullopt, std::nullopt},
        {"the text's", {{key(kBNToastTextShadowColorKey), red}, {key(kBNToastTextShadowOffsetKey), platform::ui::Size{3, 3}}},
         Shadow{red, 1, 0, {3, 3}}, std::nullopt},
        {"the subtitle's, at the default offset", {{key(kBNToastSubtitleTextShadowColorKey), blue}},
         std::nullopt, Shadow{blue, 1, 0, {0, 0}}},
        {"both",
         {{key(kBNToastTextShadowColorKey), red},
          {key(kBNToastSubtitleTextShadowColorKey), blue},
          {key(kBNToastSubtitleTextShadowOffsetKey), platform::ui::Size{-1, 2}}},
         Shadow{red, 1, 0, {0, 0}}, Shadow{blue, 1, 0, {-1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = c.options;
        // Text and subtitle are set in every case, so both labels exist to be checked.
        options[key(kBNToastTextKey)] = std::string("Text");
        options[key(kBNToastSubtitleTextKey)] = std::string("Subtitle");
        const auto toast = make(options);
        BNToastView view;
        view.setFrame({0, 0, 320, 65});
        view.setToast(toast.get());
        EXPECT_EQ(view.label().shadow(), c.text);
        EXPECT_EQ(view.subtitleLabel().shadow(), c.subtitle);
    }
}

}  // namespace
