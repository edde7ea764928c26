/*
 * Keeps a stack of pages under a bar, in the manner of a phone's navigation. NavigationItem holds
 * a page's bar buttons and tells the bar of each change; Page tracks its appearance, work waiting
 * for the screen and work for leaving; NavigationBar mirrors the stack as titled items with a back
 * button; NavigationController owns the pages, slides them in and out and keeps the bar in step. A
 * tap on back reaches navigationBarShouldPopItem, which refuses it and posts popPage; popPage
 * shrinks the pages first, so its own bar pops are allowed. Right-to-left locales mirror the bar,
 * the slide and the swipe edge.
 */
#include "platform/ui/Navigation.h"

#include <QMouseEvent>
#include <algorithm>
#include <utility>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/InterfaceLocale.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/TextMetrics.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
constexpr double kPushDuration = 0.35;
constexpr double kSwipeEdge = 24;
constexpr double kSwipeDistance = 80;
constexpr double kBarFontSize = 17;
constexpr double kBarMargin = 8;
constexpr double kBackWidth = 80;
constexpr double kActivitySize = 20;
constexpr double kActivityGap = 6;

// Wide enough for the title or the image, within what leaves room for the bar's title.
double barButtonWidth(const BarButtonItem& item) {
    // Image buttons size to the image, text buttons to the title at the bar's font, plus 16 of
    // padding, clamped to 44–120. E.g. a title 30 wide gives 46, one 200 wide gives 120.
    const double content = item.image.isNull()
                               ? TextMetrics::current().lineWidth(item.title, kBarFontSize)
                               : item.image.size().width;
    return std::clamp(content + 16, 44.0, 120.0);
}
}  // namespace

// NavigationItem

void NavigationItem::setButton(BarSide side, std::optional<BarButtonItem> item) {
    (side == BarSide::left ? left_ : right_) = std::move(item);
    // The one listener is the bar, which refreshes itself; with none set the change is only
    // stored.
    if (changed_) {
        changed_();
    }
}

void NavigationItem::setButtonAccessibleName(BarSide side, std::string name) {
    (side == BarSide::left ? leftName_ : rightName_) = std::move(name);
    if (changed_) {
        changed_();
    }
}

void NavigationItem::setButtonEnabled(BarSide side, bool enabled) {
    auto& item = side == BarSide::left ? left_ : right_;
    // With no button on that side the flag is dropped and nothing is told.
    if (item) {
        item->enabled = enabled;
        if (changed_) {
            changed_();
        }
    }
}

void NavigationItem::setHidesBackButton(bool hides) {
    hidesBackButton_ = hides;
    if (changed_) {
        changed_();
    }
}

// Page

Page::Page(std::string className, QWidget* parent)
    : View(parent),
      className_(std::move(className)),
      content_(new View(this)),
      weak_(std::make_unique<WeakPtrFactory<Page>>(*this, RunLoop::main())) {
    setBackgroundColor(Color{1, 1, 1, 1});
}

Page::~Page() {
    // Leaving on destruction drops the page's observers and runs its leaving work even when leave
    // was never called.
    leave();
}

void Page::beginAppearanceTransition(bool appearing, bool animated) {
    animatedTransition_ = animated;
    if (appearing) {
        // Loading first makes viewDidLoad come before viewWillAppear.
        loadViewIfNeeded();
        appearance_ = Appearance::appearing;
        viewWillAppear(animated);
    } else {
        appearance_ = Appearance::disappearing;
        viewWillDisappear(animated);
    }
}

bool Page::isOnScreen() const {
    // A page counts as on screen only once fully appeared and inside the MainWindow; appeared
    // under any other top-level widget it does not.
    return appearance_ == Appearance::appeared && dynamic_cast<MainWindow*>(window()) != nullptr;
}

void Page::didMoveToWindow() {
    // Work may leave the page, cover it or ask for more: take what waits one piece at a time.
    while (!whenOnScreen_.empty() && isOnScreen() && !hasLeft()) {
        // Each piece is taken out before it runs, so work it queues goes to the back of the list.
        auto work = std::move(whenOnScreen_.front());
        whenOnScreen_.erase(whenOnScreen_.begin());
        work();
    }
}

void Page::endAppearanceTransition() {
    if (appearance_ == Appearance::appearing) {
        appearance_ = Appearance::appeared;
        viewDidAppear(animatedTransition_);
        // Work queued while the page was off screen runs right after viewDidAppear.
        didMoveToWindow();
    } else if (appearance_ == Appearance::disappearing) {
        appearance_ = Appearance::disappeared;
        viewDidDisappear(animatedTransition_);
    }
}

void Page::whenOnScreen(std::function<void()> work) {
    // After leaving, work is dropped without running, unlike whenLeaving, which then runs it at
    // once.
    if (hasLeft() || !work) {
        return;
    }
    if (isOnScreen()) {
        work();
        return;
    }
    whenOnScreen_.push_back(std::move(work));
}

WeakPtr<Page> Page::weakPage() const {
    // Once the page has left, its factory is gone and an empty pointer comes back.
    return weak_ ? weak_->weakPtr() : WeakPtr<Page>();
}

NotificationCenter::Token Page::observe(std::string name, NotificationCenter::Observer observer,
                                        const void* sender) {
    if (hasLeft()) {
        return 0;
    }
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // Observing always goes to the default center; observers the page kept in some other recorded
    // center are removed first.
    if (observed_ != nullptr && observed_ != &center) {
        observed_->removeAll(this);
    }
    observed_ = &center;
    return center.addObserver(std::move(name), guarded(std::move(observer)), this, sender);
}

void Page::whenLeaving(std::function<void()> work) {
    if (!work) {
        return;
    }
    // Work added after leaving runs at once, so every piece runs once either way.
    if (hasLeft()) {
        work();
        return;
    }
    whenLeaving_.push_back(std::move(work));
}

void Page::leave() {
    if (hasLeft()) {
        return;
    }
    // Weak pointers to the page are cut before any leaving work runs.
    weak_.reset();
    whenOnScreen_.clear();
    // Also what was observed in the page's name without going through observe().
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.removeAll(this);
    if (observed_ != nullptr && observed_ != &center) {
        observed_->removeAll(this);
    }
    observed_ = nullptr;
    // The list is taken out before its work runs, so work that touches whenLeaving_ does not
    // disturb the loop, and no piece runs twice.
    for (auto& work : std::exchange(whenLeaving_, {})) {
        work();
    }
}

void Page::loadViewIfNeeded() {
    if (!loaded_) {
        loaded_ = true;
        viewDidLoad();
    }
}

LayoutConstraint& Page::addConstraint(std::string identifier, double constant) {
    constraints_.push_back(LayoutConstraint{std::move(identifier), constant});
    return constraints_.back();
}

void Page::layoutIfNeeded() {
    double bottom = 0;
    for (const auto& constraint : constraints_) {
        // Only the first constraint named verticalSpaceBottom counts; its constant shortens the
        // content view from the bottom, e.g. 50 on a page 600 high leaves 550, never below 0.
        if (constraint.identifier == "verticalSpaceBottom") {
            bottom = constraint.constant;
            break;
        }
    }
    content_->setFrame({0, 0, double(width()), std::max(0.0, height() - bottom)});
    layoutSubviews();
}

void Page::resizeEvent(QResizeEvent* /*event*/) {
    layoutIfNeeded();
}

// NavigationBar

NavigationBar::NavigationBar(QWidget* parent)
    : View(parent), back_(new Button(this)), title_(new Label(this)), activity_(new Spinner(this)) {
    const auto& look = Appearance::current().navigationBar;
    setBackgroundColor(look.barTintColor);
    back_->setName("backButton");
    back_->setFont("", kBarFontSize);
    back_->setTitleColor(look.tintColor);
    title_->setName("navigationTitle");
    if (look.titleColor) {
        title_->setTextColor(*look.titleColor);
    }
    title_->setTextAlignment(TextAlignment::center);
    title_->setFontSize(kBarFontSize);
    activity_->setName("networkActivityIndicator");
    activity_->setColor(look.titleColor.value_or(activity_->color()));
    // Dims the back button while pressed; refresh sets its alpha back to 1 after the pop.
    QObject::connect(back_, &QAbstractButton::pressed, back_, [this] { back_->setAlpha(0.2); });
    // The back button pops through popItem, so the shouldPopItem check hears taps too.
    back_->onAction([this] { popItem(); });
    refresh();
}

NavigationBar::~NavigationBar() {
    // Unhooks the top item so a later change of it cannot call into a freed bar.
    if (!items_.empty() && items_.back().buttons) {
        items_.back().buttons->onChanged(nullptr);
    }
}

void NavigationBar::pushItem(std::string title, std::shared_ptr<NavigationItem> item) {
    // Only the top item is heard: the one below stops telling the bar before the new one is
    // hooked.
    if (!items_.empty() && items_.back().buttons) {
        items_.back().buttons->onChanged(nullptr);
    }
    if (item) {
        item->onChanged([this] { refresh(); });
    }
    items_.push_back(Item{std::move(title), std::move(item)});
    refresh();
}

bool NavigationBar::popItem() {
    if (items_.empty()) {
        return false;
    }
    // A veto leaves the items and the buttons as they were.
    if (shouldPopItem_ && !shouldPopItem_()) {
        return false;
    }
    if (items_.back().buttons) {
        items_.back().buttons->onChanged(nullptr);
    }
    items_.pop_back();
    if (!items_.empty() && items_.back().buttons) {
        // The item now on top is heard again.
        items_.back().buttons->onChanged([this] { refresh(); });
    }
    refresh();
    return true;
}

void NavigationBar::setSubviewsAlpha(double alpha) {
    back_->setAlpha(alpha);
    title_->setAlpha(alpha);
    for (Button* button : {leftButton_, rightButton_}) {
        if (button != nullptr) {
            button->setAlpha(alpha);
        }
    }
}

void NavigationBar::setActivityIndicatorVisible(bool visible) {
    // Nothing happens when the indicator already is in the wanted state, so there is no relayout.
    if (visible == activity_->isAnimating()) {
        return;
    }
    if (visible) {
        activity_->startAnimating();
    } else {
        activity_->stopAnimating();
    }
    layoutSubviews();
}

void NavigationBar::showButton(Button*& shown, const std::optional<BarButtonItem>& item,
                               BarSide side) {
    // A button's own action may change the item, so a button goes later, never under it.
    if (!item) {
        if (shown != nullptr) {
            shown->hide();
            // deleteLater keeps the button alive to the event loop, so an action of its own that
            // is still running can finish.
            shown->deleteLater();
            shown = nullptr;
        }
        return;
    }
    if (shown == nullptr) {
        // Created once for a side and reused while that side keeps showing an item.
        shown = new Button(this);
        shown->setName(side == BarSide::left ? "leftBarButton" : "rightBarButton");
        shown->setFont("", kBarFontSize);
        // Bar buttons take the bar's tint, as the back button does.
        shown->setTitleColor(Appearance::current().navigationBar.tintColor);
        // The action is read when pressed, a copy, so that it may replace itself.
        shown->onAction([this, side] {
            // The top item's button is looked up at press time rather than captured when the
            // button was made.
            if (items_.empty() || !items_.back().buttons) {
                return;
            }
            const auto& current = items_.back().buttons->button(side);
            if (current && current->action) {
                auto action = current->action;
                action();
            }
        });
        shown->show();
    }
    // An image button shows no title; its accessible name then comes from the name set for that
    // side.
    shown->setTitle(item->image.isNull() ? item->title : std::string());
    // The button serves each item the side shows in turn: its name is the item's.
    const std::string& untitled = items_.back().buttons->buttonAccessibleName(side);
    shown->setAccessibleName(shown->title().empty() ? toQString(untitled) : shown->text());
    shown->setImage(Button::State::normal, item->image);
    shown->setEnabled(item->enabled);
}

void NavigationBar::refresh() {
    const Item* top = items_.empty() ? nullptr : &items_.back();
    const std::optional<BarButtonItem> none;
    // With no top item, or one without buttons, both sides get none and their buttons go.
    showButton(leftButton_, top && top->buttons ? top->buttons->button(BarSide::left) : none,
               BarSide::left);
    showButton(rightButton_, top && top->buttons ? top->buttons->button(BarSide::right) : none,
               BarSide::right);
    const bool rightToLeft = InterfaceLocale::current().isRightToLeft();
    // The chevron is drawn, not read.
    back_->setAccessibleName(toQString(InterfaceLocale::current().backTitle()));
    // The chevron points back in the reading direction: ‹ left-to-right, › right-to-left.
    back_->setTitle((rightToLeft ? "\u203a " : "\u2039 ") + InterfaceLocale::current().backTitle());
    const bool hidden = top != nullptr && top->buttons && top->buttons->hidesBackButton();
    // Back shows only with a page to go back to, no left button in its place, and no request from
    // the top item to hide it.
    back_->setVisible(items_.size() > 1 && leftButton_ == nullptr && !hidden);
    back_->setAlpha(1.0);
    title_->setText(top == nullptr ? std::string() : top->title);
    layoutSubviews();
}

void NavigationBar::layoutSubviews() {
    const double bar = NavigationController::kBarHeight;
    const double w = width();
    const bool mirrored = InterfaceLocale::current().isRightToLeft();
    const auto place = [&](Button* button, const Rect& frame) {
        button->setFrame(mirroredIf(mirrored, frame, w));
    };
    // Frames are given in left-to-right terms and mirrored by place, so right-to-left the back and
    // left buttons sit on the right.
    place(back_, {kBarMargin, 0, kBackWidth, bar});
    // A hidden back button leaves its room to the title.
    double leading = kBarMargin + (back_->isVisibleTo(this) ? kBackWidth : 0);
    double trailing = kBarMargin;
    if (leftButton_ != nullptr) {
        const double width = barButtonWidth(*items_.back().buttons->button(BarSide::left));
        place(leftButton_, {kBarMargin, 0, width, bar});
        // A left button takes the back button's place; the wider of the two sets the leading room.
        leading = std::max(leading, kBarMargin + width);
    }
    if (rightButton_ != nullptr) {
        const double width = barButtonWidth(*items_.back().buttons->button(BarSide::right));
        place(rightButton_, {w - kBarMargin - width, 0, width, bar});
        trailing = std::max(trailing, kBarMargin + width);
    }
    // The title stays centred on the bar, clear of the buttons on both sides and, while it
    // turns, of the activity indicator's room on both sides.
    const bool active = activity_->isAnimating();
    const double room = active ? kActivitySize + kActivityGap : 0;
    // The larger side is used on both edges to keep the title centred. E.g. width 375 with back
    // visible: leading 88, trailing 8, side 96 and the title 183 wide; with the indicator, side
    // 122 and 131 wide.
    const double side = std::max(leading, trailing) + kBarMargin + room;
    const double titleWidth = std::max(0.0, w - 2 * side);
    title_->setFrame({side, 0, titleWidth, bar});
    if (active) {
        // Just before the title's text, or in the middle of the bar when it has none.
        const double text =
            std::min(TextMetrics::current().lineWidth(title_->text(), kBarFontSize), titleWidth);
        // Right of the title at 122 and 131 wide with text 100 wide: the text starts at 137.5, so
        // the indicator goes at 137.5 - 6 - 20 = 111.5.
        const double x = text > 0 ? side + (titleWidth - text) / 2 - kActivityGap - kActivitySize
                                  : (w - kActivitySize) / 2;
        activity_->setFrame(
            mirroredIf(mirrored, {x, (bar - kActivitySize) / 2, kActivitySize, kActivitySize}, w));
    }
}

// NavigationController

NavigationController::NavigationController(std::unique_ptr<Page> root, QWidget* parent)
    : View(parent), bar_(new NavigationBar(this)), stack_(new View(this)) {
    // Every bar pop, the back button's or code's, asks the controller first.
    bar_->setShouldPopItem([this] { return navigationBarShouldPopItem(); });
    if (root) {
        // The page is released into Qt ownership under the stack view, which frees it with the
        // controller.
        Page* page = root.release();
        page->setParent(stack_);
        pages_.push_back(page);
        bar_->pushItem(page->title(), page->sharedNavigationItem());
        // The root appears at once, with no page before it and no slide.
        transition(nullptr, page, true, false, {});
    }
}

NavigationController::~NavigationController() = default;

Rect NavigationController::pageFrame() const {
    return {0, 0, double(stack_->width()), double(stack_->height())};
}

void NavigationController::layoutChildren() {
    // A hidden bar gives its height to the stack; the bottom bar overlaps the stack's bottom
    // rather than shortening it.
    const double top = barHidden_ ? 0 : kBarHeight;
    bar_->setVisible(!barHidden_);
    bar_->setFrame({0, 0, double(width()), kBarHeight});
    stack_->setFrame({0, top, double(width()), std::max(0.0, height() - top)});
    for (Page* page : pages_) {
        page->setFrame(pageFrame());
    }
    if (bottomBar_ != nullptr) {
        bottomBar_->setFrame({0, height() - bottomBarHeight_, double(width()), bottomBarHeight_});
        bottomBar_->raise();
    }
}

void NavigationController::resizeEvent(QResizeEvent* event) {
    View::resizeEvent(event);
    layoutChildren();
}

void NavigationController::setNavigationBarHidden(bool hidden) {
    barHidden_ = hidden;
    layoutChildren();
}

void NavigationController::setBottomBar(View* bar, double height) {
    // The previous bottom bar is deleted here; a null bar leaves none.
    delete bottomBar_;
    bottomBar_ = bar;
    bottomBarHeight_ = height;
    if (bar != nullptr) {
        bar->setParent(this);
        bar->show();
    }
    layoutChildren();
}

void NavigationController::pushPage(std::unique_ptr<Page> page, bool animated) {
    // topPage is read before the push, so from is the page about to be covered.
    Page* from = topPage();
    Page* to = page.release();
    to->setParent(stack_);
    pages_.push_back(to);
    bar_->pushItem(to->title(), to->sharedNavigationItem());
    transition(from, to, true, animated, {});
}

bool NavigationController::popPage(bool animated) {
    // The root is never popped.
    if (pages_.size() < 2) {
        return false;
    }
    popPagesAbove(pages_.size() - 1, animated);
    return true;
}

std::size_t NavigationController::popToRoot(bool animated) {
    // The count of pages that go, 0 for an empty or root-only stack.
    const std::size_t popped = pages_.empty() ? 0 : pages_.size() - 1;
    if (popped > 0) {
        popPagesAbove(1, animated);
    }
    return popped;
}

std::size_t NavigationController::popToPage(const Page& page, bool animated) {
    const auto found = std::find(pages_.begin(), pages_.end(), &page);
    if (found == pages_.end()) {
        return 0;
    }
    // keep counts the pages up to and including the given one; a page not in the stack pops
    // nothing.
    const auto keep = static_cast<std::size_t>(found - pages_.begin()) + 1;
    const std::size_t popped = pages_.size() - keep;
    if (popped > 0) {
        popPagesAbove(keep, animated);
    }
    return popped;
}

void NavigationController::popPagesAbove(std::size_t keep, bool animated) {
    Page* from = topPage();
    // Pages above keep leave pages_ before the bar is popped, which is what makes
    // navigationBarShouldPopItem allow these pops.
    std::vector<Page*> leaving(pages_.begin() + static_cast<std::ptrdiff_t>(keep), pages_.end());
    pages_.resize(keep);
    // The bar learns of a pop made in code by popping its items, which it asks about first.
    for (std::size_t i = 0; i < leaving.size(); ++i) {
        bar_->popItem();
    }
    // The popped pages go with the transition, which frees them when it ends.
    transition(from, topPage(), false, animated, std::move(leaving));
}

void NavigationController::goBack() {
    // Going back takes the bar's route, so it is asked about and animated like a tap on back.
    bar_->popItem();
}

bool NavigationController::goBackIfOffered() {
    Page* top = topPage();
    // A top item that hides back refuses every back request, the swipe included.
    if (pages_.size() < 2 || top == nullptr || top->navigationItem().hidesBackButton()) {
        return false;
    }
    const bool backShows = !barHidden_ && bar_->backButton().isVisibleTo(bar_);
    // Back counts when its button shows or the back swipe is on.
    if (!backShows && !backSwipe_) {
        return false;
    }
    goBack();
    return true;
}

bool NavigationController::navigationBarShouldPopItem() {
    // More bar items than pages means the pop came from code and is allowed. Otherwise it is a
    // tap: refused now, and the page is popped, animated, on a later turn, which shrinks pages_
    // first and so comes back here allowed.
    if (pages_.size() < bar_->itemCount()) {
        return true;
    }
    ViewGuard<NavigationController> self(this);
    RunLoop::main().post([self] {
        if (self) {
            self->popPage(true);
        }
    });
    return false;
}

void NavigationController::transition(Page* from, Page* to, bool forward, bool animated,
                                      std::vector<Page*> leaving) {
    to->loadViewIfNeeded();
    // A transition from a page to itself only runs its appearing; it never disappears.
    if (from != nullptr && from != to) {
        from->beginAppearanceTransition(false, animated);
    }
    to->beginAppearanceTransition(true, animated);
    const Rect frame = pageFrame();
    to->setFrame(frame);
    to->show();
    // Forward, the new page goes on top to slide over; back, the old page stays on top to slide
    // away from the one below.
    if (forward) {
        to->raise();
    } else if (from != nullptr) {
        from->raise();
    }
    // The bottom bar stays above every page.
    if (bottomBar_ != nullptr) {
        bottomBar_->raise();
    }
    ViewGuard<NavigationController> self(this);
    ViewGuard<Page> fromGuard(from);
    ViewGuard<Page> toGuard(to);
    // The navigation, and the popped pages with it, may be freed before the pop ends.
    std::vector<ViewGuard<Page>> going(leaving.begin(), leaving.end());
    auto finish = [self, fromGuard, toGuard, animated, going = std::move(going)](bool) {
        // finish runs when the slide ends, or at once; every view is reached through its guard,
        // since any may be freed by then.
        if (fromGuard && fromGuard != toGuard.data()) {
            fromGuard->hide();
            fromGuard->endAppearanceTransition();
        }
        for (const ViewGuard<Page>& page : going) {
            if (page) {
                leavePage(*page);
                // The popped pages are freed only after from, one of them, has ended its
                // disappearing.
                page->deleteLater();
            }
        }
        if (self && toGuard) {
            // The frame is set again in case the slide left it offset or the controller was
            // resized meanwhile.
            toGuard->setFrame(self->pageFrame());
            toGuard->endAppearanceTransition();
            if (self->didShow_) {
                self->didShow_(*toGuard, animated);
            }
        }
    };
    // Without animation, or with nothing to slide from, the transition ends before this returns.
    if (!animated || from == nullptr) {
        finish(true);
        return;
    }
    const double width = frame.width;
    Animator::current().animate(Animation{
        kPushDuration, Curve::easeInOut,
        [fromGuard, toGuard, forward, frame, width](double value) {
            Page* moving = forward ? toGuard.data() : fromGuard.data();
            if (moving != nullptr) {
                Rect f = frame;
                // value runs 0 to 1: a pushed page moves from x = width to 0, a popped one from 0
                // to width; e.g. half way on a 375 width it sits at 187.5.
                f.x = forward ? width * (1 - value) : width * value;
                // Mirrored, pages come in from the left.
                if (InterfaceLocale::current().isRightToLeft()) {
                    f.x = -f.x;
                }
                moving->setFrame(f);
            }
        },
        finish,
        {}});
}

double NavigationController::fromLeadingEdge(double x) const {
    // Mirrored, the pull starts at the right edge and goes left.
    return InterfaceLocale::current().isRightToLeft() ? width() - x : x;
}

void NavigationController::mousePressEvent(QMouseEvent* event) {
    const double x = fromLeadingEdge(event->position().x());
    swipeStart_.reset();
    // A press starts a swipe only within 24 of the leading edge, with the back swipe on and a page
    // to go back to.
    if (backSwipe_ && pages_.size() > 1 && x <= kSwipeEdge) {
        swipeStart_ = x;
        event->accept();
        return;
    }
    View::mousePressEvent(event);
}

void NavigationController::mouseMoveEvent(QMouseEvent* event) {
    // While swiping, moves are swallowed so the views below do not see them.
    if (swipeStart_) {
        event->accept();
        return;
    }
    View::mouseMoveEvent(event);
}

void NavigationController::mouseReleaseEvent(QMouseEvent* event) {
    if (swipeStart_) {
        const double travelled = fromLeadingEdge(event->position().x()) - *swipeStart_;
        swipeStart_.reset();
        // Only the travel away from the leading edge counts: 80 or more goes back, e.g. a press at
        // 10 released at 95.
        if (travelled >= kSwipeDistance) {
            goBack();
        }
        event->accept();
        return;
    }
    View::mouseReleaseEvent(event);
}

}  // namespace platform::ui
