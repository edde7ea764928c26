/*
 * Presents pages as overlays of the main window over other pages, dismisses them, and keeps each
 * page's appearance calls in order. The link between a presenter and the page it presents lives in
 * a Links record, attached to each page as a named child. findLinks reads that record and links
 * creates it; chainFrom and topMostPage walk it upward. presentPage and dismissPage wrap a slide
 * or a fade, run through run, in appearance transitions. leavePage and replaceRootView take pages
 * off screen for good, starting with what is presented above them.
 */
#include "platform/ui/Presentation.h"

#include <utility>
#include <vector>

#include "platform/ui/Animator.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

constexpr double kPresentDuration = 0.35;
constexpr const char* kLinksKey = "presentationLinks";

struct Links {
    ViewGuard<Page> presented;
    ViewGuard<Page> presenting;
    PresentationStyle style = PresentationStyle::cover;
    // Set while the page is on its way out; later dismissals wait for the same end.
    bool dismissing = false;
    std::vector<std::function<void()>> dismissed;
};

// Only reads: unlike links(), it attaches no record to a page that was never presented.
Links* findLinks(const Page& page) {
    for (QObject* child : page.children()) {
        if (child->objectName() == QLatin1String(kLinksKey)) {
            if (auto* state = dynamic_cast<AttachedState*>(child)) {
                return static_cast<Links*>(state->value.get());
            }
        }
    }
    return nullptr;
}

Links& links(Page& page) {
    return attached<Links>(page, kLinksKey);
}

// Every style except overCurrentContext hides the presenter, which then hears that it disappears
// and later reappears.
bool covers(PresentationStyle style) {
    return style != PresentationStyle::overCurrentContext;
}

// The page and every page presented above it, bottom first.
std::vector<Page*> chainFrom(Page& page) {
    std::vector<Page*> chain{&page};
    for (Page* next = presentedPage(page); next != nullptr; next = presentedPage(*next)) {
        chain.push_back(next);
    }
    return chain;
}

Rect slidFrame(const Rect& frame, double value) {
    Rect moved = frame;
    // Value 0 puts the page one full height below its frame and 1 puts it on its frame: frame y 0
    // and height 600 at value 0.5 gives y 300.
    moved.y = frame.y + frame.height * (1 - value);
    return moved;
}

// Runs step over the animation's values, then finish; at once when not animated.
void run(bool animated, std::function<void(double)> step, std::function<void()> finish) {
    if (!animated) {
        step(1.0);
        finish();
        return;
    }
    step(0.0);  // where it starts, until the animator's first step
    // finish runs whatever bool the animator passes to its end callback.
    Animator::current().animate(Animation{kPresentDuration, Curve::easeInOut, std::move(step),
                                          [finish = std::move(finish)](bool) { finish(); },
                                          {}});
}

void animateIn(Page& page, PresentationStyle style, bool animated, std::function<void()> done) {
    ViewGuard<Page> guard(&page);
    const Rect frame = page.frame();
    run(animated,
        [guard, style, frame](double value) {
            if (!guard) {
                return;
            }
            if (style == PresentationStyle::crossDissolve) {
                guard->setAlpha(value);
            } else {
                guard->setFrame(slidFrame(frame, value));
            }
        },
        std::move(done));
}

}  // namespace

Page* presentedPage(const Page& page) {
    const Links* found = findLinks(page);
    return found == nullptr ? nullptr : found->presented.data();
}

Page* presentingPage(const Page& page) {
    const Links* found = findLinks(page);
    return found == nullptr ? nullptr : found->presenting.data();
}

NavigationController* navigationOf(const Page& page) {
    for (QWidget* up = page.parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* navigation = dynamic_cast<NavigationController*>(up)) {
            return navigation;
        }
    }
    return nullptr;
}

Page* topMostPage(const MainWindow& window) {
    View* root = window.rootView();
    Page* page = nullptr;
    if (auto* navigation = dynamic_cast<NavigationController*>(root)) {
        page = navigation->topPage();
    } else {
        page = dynamic_cast<Page*>(root);
    }
    // A navigation root gives its top page and a page root gives itself; the walk then climbs to
    // the highest page presented above it.
    while (page != nullptr && presentedPage(*page) != nullptr) {
        page = presentedPage(*page);
    }
    return page;
}

bool presentPage(Page& presenter, std::unique_ptr<Page> page, PresentationStyle style,
                 bool animated, std::function<void()> completion) {
    // On refusal the page is freed along with the unique_ptr argument.
    if (presenter.hasLeft() || !page) {
        return false;
    }
    if (presenter.isOnScreen() && presentedPage(presenter) != nullptr) {
        return false;  // one presentation at a time
    }
    if (!presenter.isOnScreen()) {
        // std::function needs a copyable callable, so the page waits in a shared_ptr. The caller
        // is already told true, though the later call may still refuse.
        auto held = std::make_shared<std::unique_ptr<Page>>(std::move(page));
        ViewGuard<Page> waiting(&presenter);
        presenter.whenOnScreen([waiting, held, style, animated, completion]() mutable {
            if (waiting) {
                presentPage(*waiting, std::move(*held), style, animated, std::move(completion));
            }
        });
        return true;
    }
    Page* shown = page.release();
    // Both ends are linked before any appearance call, so the page's callbacks can already find
    // their presenter.
    links(presenter).presented = shown;
    Links& own = links(*shown);
    own.presenting = &presenter;
    own.style = style;
    // The presenter is on screen, so in the window. The page loads and hears that it appears
    // at the window's size before it shows: Qt leaves hidden what is added to a widget
    // already shown, which would leave the page blank.
    auto* window = dynamic_cast<MainWindow*>(presenter.window());
    if (window != nullptr) {
        shown->setFrame({0, 0, double(window->width()), double(window->height())});
    }
    shown->loadViewIfNeeded();
    // The presenter starts disappearing before the page starts appearing. The completion ends them
    // in the same order, then runs the caller's completion.
    if (covers(style)) {
        presenter.beginAppearanceTransition(false, animated);
    }
    shown->beginAppearanceTransition(true, animated);
    if (window != nullptr) {
        window->addOverlay(shown, Layer::pageOverlay);
    }
    ViewGuard<Page> from(&presenter);
    ViewGuard<Page> to(shown);
    animateIn(*shown, style, animated, [from, to, style, completion = std::move(completion)] {
        if (from && covers(style)) {
            from->endAppearanceTransition();
        }
        if (to) {
            to->endAppearanceTransition();
        }
        if (completion) {
            completion();
        }
    });
    return true;
}

void dismissPage(Page& page, bool animated, std::function<void()> completion) {
    // Called on a presenter, this dismisses what it presents; a presented page that presents
    // nothing dismisses itself. With neither, the completion runs at once.
    Page* target = presentedPage(page);
    if (target == nullptr && presentingPage(page) != nullptr) {
        target = &page;
    }
    if (target == nullptr) {
        if (completion) {
            completion();
        }
        return;
    }
    Links& own = links(*target);
    // A call made while a dismissal is running only queues its completion, and every queued
    // completion runs at that dismissal's end.
    if (completion) {
        own.dismissed.push_back(std::move(completion));
    }
    if (own.dismissing) {
        return;
    }
    own.dismissing = true;
    Page* presenter = own.presenting.data();
    // The presenter reappears only when the style hid it and it has not left.
    const bool backOnScreen = covers(own.style) && presenter != nullptr && !presenter->hasLeft();

    std::vector<ViewGuard<Page>> going;
    // The target and every page above it go together; only those on screen start disappearing.
    for (Page* leaving : chainFrom(*target)) {
        if (leaving->isOnScreen()) {
            leaving->beginAppearanceTransition(false, animated);
        }
        going.emplace_back(leaving);
    }
    if (backOnScreen) {
        presenter->beginAppearanceTransition(true, animated);
    }

    const PresentationStyle style = own.style;
    const Rect frame = target->frame();
    ViewGuard<Page> back(presenter);
    run(
        animated,
        [going, style, frame](double value) {
            // Only the target slides or fades; the pages above it stay where they are until they
            // are freed.
            const ViewGuard<Page>& moving = going.front();
            if (!moving) {
                return;
            }
            if (style == PresentationStyle::crossDissolve) {
                moving->setAlpha(1 - value);
            } else {
                moving->setFrame(slidFrame(frame, 1 - value));
            }
        },
        [going, back, backOnScreen] {
            std::vector<std::function<void()>> done;
            if (going.front()) {
                // The queued completions are taken out before the pages are left and freed.
                done = std::move(links(*going.front()).dismissed);
            }
            // Ending goes top first, since covered pages disappear after what covers them; then
            // the presenter is unlinked and ends reappearing.
            for (auto it = going.rbegin(); it != going.rend(); ++it) {
                if (*it) {
                    (*it)->endAppearanceTransition();
                }
            }
            if (back) {
                links(*back).presented = nullptr;
                if (backOnScreen) {
                    back->endAppearanceTransition();
                }
            }
            // Leaving and deletion also go top first. The completions run last, once the presenter
            // no longer presents anything.
            for (auto it = going.rbegin(); it != going.rend(); ++it) {
                if (*it) {
                    leavePage(**it);
                    (*it)->hide();
                    (*it)->deleteLater();
                }
            }
            for (auto& callback : done) {
                callback();
            }
        });
}

// Pages above are handled first: each is left, hidden, scheduled for deletion and unlinked. The
// page itself leaves here but is not freed.
void leavePage(Page& page) {
    if (Page* above = presentedPage(page)) {
        leavePage(*above);
        above->hide();
        above->deleteLater();
        links(page).presented = nullptr;
    }
    page.leave();
}

void replaceRootView(MainWindow& window, View* root) {
    View* old = window.rootView();
    if (old == root) {
        return;
    }
    // The old root's pages: a navigation's whole stack, or the single page.
    std::vector<Page*> pages;
    if (auto* navigation = dynamic_cast<NavigationController*>(old)) {
        pages = navigation->pages();
    } else if (auto* page = dynamic_cast<Page*>(old)) {
        pages.push_back(page);
    }
    // Top first: what covers a page disappears before it.
    std::vector<Page*> onScreen;
    for (Page* page : pages) {
        for (Page* shown : chainFrom(*page)) {
            if (shown->isOnScreen()) {
                // Inserting at the front reverses the order, so later stack pages and higher
                // presentations come first.
                onScreen.insert(onScreen.begin(), shown);
            }
        }
    }
    // Every page starts disappearing, unanimated, before any of them ends.
    for (Page* page : onScreen) {
        page->beginAppearanceTransition(false, false);
    }
    for (Page* page : onScreen) {
        page->endAppearanceTransition();
    }
    // Each page leaves, with its presentations, before the new root is placed.
    for (Page* page : pages) {
        leavePage(*page);
    }
    window.setRootView(root);
    Page* front = nullptr;
    if (auto* navigation = dynamic_cast<NavigationController*>(root)) {
        front = navigation->topPage();
    } else {
        front = dynamic_cast<Page*>(root);
    }
    // The new front page may have appeared before it was in the window; this runs what was waiting
    // for it to be on screen.
    if (front != nullptr) {
        front->didMoveToWindow();
    }
}

}  // namespace platform::ui
