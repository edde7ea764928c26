/*
 * Holds back a web view's input events so that the page can be asked which link a press, a release
 * or an Enter landed on before the engine sees them. eventFilter queues a clone of each input that
 * asks a question, and of every input behind it while the queue is not empty. askFirst sends the
 * front question's script through ask_ and starts a timer; whichever of the answer or the timer
 * comes first calls goOn with the question's number. goOn delivers the front event, then each
 * following one that asks nothing, then asks the next question. Every answer, even a late one,
 * goes through note, which pairs presses with releases and records activated links for spend to
 * match against navigations.
 */
#include "platform/ui/web/LinkActivation.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QTouchEvent>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace platform::ui::web {

namespace {

// Enough for a burst of clicks; older ones are past the moment anyway.
constexpr std::size_t kMostActivations = 4;

// The link an element stands in, in the page's own document: none inside a frame's element,
// whose content is another document's. With walk, the element's ancestors count too (the
// pointer is over a link's text or picture), through slots and the shadow roots the page
// opened. An SVG link's address is resolved as the engine resolves it.
constexpr const char* kLinkOf = R"((start, walk) => {
  const frames = new Set(['iframe', 'frame', 'object', 'embed', 'fencedframe', 'portal']);
  const up = (e) => e.assignedSlot || e.parentElement || e.getRootNode().host || null;
  for (let e = start; e; e = walk ? up(e) : null) {
    if (frames.has(e.localName)) return '';
    if ((e.localName === 'a' || e.localName === 'area') && typeof e.href === 'string') {
      return e.hasAttribute('href') ? e.href : '';
    }
    if (e.localName === 'a' && e.href && typeof e.href.animVal === 'string') {
      const href = e.href.animVal || e.getAttributeNS('http://www.w3.org/1999/xlink', 'href');
      return href ? new URL(href, e.baseURI).href : '';
    }
  }
  return '';
})";

// Builds a script that finds the element at page point (x, y) and steps into open shadow roots
// while each one yields a deeper element. It returns the link that element or one of its ancestors
// stands in. Coordinates are written with two decimals, e.g. 80 becomes "80.00".
QString linkAtPoint(double x, double y) {
    return QStringLiteral(
               "(() => { const linkOf = %1; const x = %2, y = %3;"
               " let e = document.elementFromPoint(x, y);"
               " while (e && e.shadowRoot) { const inner = e.shadowRoot.elementFromPoint(x, y);"
               " if (!inner || inner === e) break; e = inner; }"
               " return linkOf(e, true); })()")
        .arg(QString::fromLatin1(kLinkOf))
        .arg(x, 0, 'f', 2)
        .arg(y, 0, 'f', 2);
}

// Builds a script that follows the focused element through nested shadow roots to the innermost
// one. It returns only that element's own link, never an ancestor's.
QString focusedLink() {
    return QStringLiteral(
               "(() => { const linkOf = %1; let e = document.activeElement;"
               " while (e && e.shadowRoot && e.shadowRoot.activeElement) "
               "e = e.shadowRoot.activeElement;"
               " return linkOf(e, false); })()")
        .arg(QString::fromLatin1(kLinkOf));
}

// What the engine needs in its order: what comes behind an activation waits with it.
bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        // Focus changes count as input, so they keep their place behind held events.
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            return true;
        default:
            return false;
    }
}

}  // namespace

// An empty zoom function counts as zoom 1 in linkAt.
LinkActivation::LinkActivation(QObject* parent, Ask ask, std::function<double()> zoom,
                               std::chrono::milliseconds longestWait)
    : QObject(parent), ask_(std::move(ask)), zoom_(std::move(zoom)), longestWait_(longestWait) {}

LinkActivation::~LinkActivation() = default;

// The first widget watched becomes root_, the frame pointer positions are mapped into. Existing
// child widgets are watched recursively here, and the ChildAdded branch of eventFilter covers
// widgets added later.
void LinkActivation::watch(QObject& widget) {
    if (!root_) {
        root_ = &widget;
    }
    widget.installEventFilter(this);
    for (QObject* child : widget.children()) {
        if (child->isWidgetType()) {
            watch(*child);
        }
    }
}

// Old activations are dropped first. URLs are then compared in fully encoded form, so equal
// addresses written differently still match. Only the first match is removed, so two clicks on one
// link explain two navigations.
bool LinkActivation::spend(const QUrl& url) {
    forgetOld(Clock::now());
    const QString wanted = url.toString(QUrl::FullyEncoded);
    const auto found =
        std::find_if(activated_.begin(), activated_.end(), [&wanted](const Activation& one) {
            return one.link.toString(QUrl::FullyEncoded) == wanted;
        });
    if (found == activated_.end()) {
        return false;
    }
    activated_.erase(found);
    return true;
}

// Returning true swallows the original event while its clone waits in held_. Events re-sent by
// deliver pass straight through because delivering_ is set.
bool LinkActivation::eventFilter(QObject* watched, QEvent* event) {
    // New child widgets are watched as they appear, and the ChildAdded event itself always passes
    // on.
    if (event->type() == QEvent::ChildAdded) {
        if (QObject* child = static_cast<QChildEvent*>(event)->child();
            child != nullptr && child->isWidgetType()) {
            watch(*child);
        }
        return false;
    }
    if (delivering_ || !isInput(event->type())) {
        return false;
    }
    std::optional<Question> question = questionFor(*watched, *event);
    // With nothing held and no question, the event goes straight to its target. Once anything is
    // held, every later input queues behind it so the engine receives input in its original order.
    if (held_.empty() && !question) {
        return false;
    }
    held_.push_back(Held{.target = watched,
                         .event = std::unique_ptr<QEvent>(event->clone()),
                         .question = std::move(question),
                         .at = Clock::now()});
    // Only the first held event starts asking; later ones are asked by goOn when they reach the
    // front.
    if (held_.size() == 1) {
        askFirst();
    }
    return true;
}

// Only a left button, a single-point touch, or a non-repeating Return or Enter asks a question. A
// right click or a two-finger touch yields none, so with nothing held it passes straight through.
std::optional<LinkActivation::Question> LinkActivation::questionFor(QObject& watched,
                                                                    const QEvent& event) const {
    switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            const auto& mouse = static_cast<const QMouseEvent&>(event);
            if (mouse.button() != Qt::LeftButton) {
                return std::nullopt;
            }
            return Question{linkAt(watched, mouse.position()),
                            event.type() == QEvent::MouseButtonPress ? Kind::press : Kind::release};
        }
        case QEvent::TouchBegin:
        case QEvent::TouchEnd: {
            const auto& touch = static_cast<const QTouchEvent&>(event);
            if (touch.points().size() != 1) {
                return std::nullopt;
            }
            return Question{linkAt(watched, touch.points().front().position()),
                            event.type() == QEvent::TouchBegin ? Kind::press : Kind::release};
        }
        case QEvent::KeyPress: {
            const auto& key = static_cast<const QKeyEvent&>(event);
            if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
                !key.isAutoRepeat()) {
                return Question{focusedLink(), Kind::key};
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// Maps the point from the watched child widget into root_'s coordinates, then divides by the zoom
// to get page pixels. E.g. widget point (100, 50) at zoom 1.25 asks about (80, 40). A zoom of zero
// or below counts as 1.
QString LinkActivation::linkAt(QObject& watched, QPointF at) const {
    if (auto* widget = qobject_cast<QWidget*>(&watched);
        widget != nullptr && root_ && root_->isWidgetType() && widget != root_) {
        at = widget->mapTo(static_cast<QWidget*>(root_.data()), at);
    }
    const double zoom = zoom_ ? zoom_() : 1.0;
    const double scale = zoom > 0 ? zoom : 1.0;
    return linkAtPoint(at.x() / scale, at.y() / scale);
}

// Numbers the front question and records its kind and time in unanswered_, so an answer arriving
// after the timer can still be noted.
void LinkActivation::askFirst() {
    Held& first = held_.front();
    const unsigned question = ++lastAsked_;
    first.asked = question;
    unanswered_[question] = Asked{first.question->kind, first.at};
    // A page that answers at once hands the input on, and may end this object, within ask_:
    // nothing of the input is used, nor the timer made, after it.
    const QString script = first.question->script;
    // The timer is bound to this object, so it does not fire after destruction. If the answer came
    // first, goOn finds the front no longer carries this number and does nothing.
    QTimer::singleShot(longestWait_, this, [this, question] { goOn(question); });
    // The callback checks life_ because ask_ may answer after this object is gone; the weak_ptr
    // expires with it.
    ask_(script, [this, life = std::weak_ptr<int>(life_), question](const QString& link) {
        if (!life.expired()) {
            answered(question, link);
        }
    });
}

// An answer whose question was already answered, or dropped by forgetOld, is ignored. Otherwise it
// is noted even if the timer already delivered its input, and goOn then releases the queue only if
// it still waits on this question.
void LinkActivation::answered(unsigned question, const QString& link) {
    const auto found = unanswered_.find(question);
    if (found == unanswered_.end()) {
        return;
    }
    const Asked asked = found->second;
    unanswered_.erase(found);
    note(asked, link);
    goOn(question);
}

// A press only remembers its link. A release counts only when its link equals the pending press's,
// and a key counts at once. An empty link records nothing. At most kMostActivations (4) are kept;
// a fifth drops the oldest.
void LinkActivation::note(const Asked& asked, const QString& link) {
    switch (asked.kind) {
        case Kind::press:
            pressed_ = link;
            return;
        case Kind::release: {
            // A click is where both landed: a drag onto a link follows none.
            const bool clicked = pressed_ && *pressed_ == link;
            pressed_.reset();
            if (!clicked) {
                return;
            }
            break;
        }
        case Kind::key:
            break;
    }
    if (link.isEmpty()) {
        return;
    }
    forgetOld(Clock::now());
    activated_.push_back(Activation{QUrl(link), asked.at});
    if (activated_.size() > kMostActivations) {
        activated_.pop_front();
    }
}

// Does nothing unless the front input was asked under this number, so the timer and the answer
// together release it only once.
void LinkActivation::goOn(unsigned question) {
    if (held_.empty() || held_.front().asked != question) {
        return;
    }
    Held first = std::move(held_.front());
    held_.pop_front();
    // deliver returns false when this object died during sendEvent, and nothing of it may be
    // touched after that.
    if (!deliver(first)) {
        return;
    }
    // Inputs without a question follow at once, up to the next one that asks, which is then asked
    // in turn.
    while (!held_.empty() && !held_.front().question) {
        Held next = std::move(held_.front());
        held_.pop_front();
        if (!deliver(next)) {
            return;
        }
    }
    if (!held_.empty()) {
        askFirst();
    }
}

// A target destroyed in the meantime is skipped, because its QPointer is null. delivering_ lets
// the re-sent clone pass eventFilter, and stays set only when this object is already gone.
bool LinkActivation::deliver(Held& held) {
    if (!held.target) {
        return true;
    }
    const std::weak_ptr<int> life = life_;
    delivering_ = true;
    QCoreApplication::sendEvent(held.target, held.event.get());
    if (life.expired()) {
        return false;
    }
    delivering_ = false;
    return true;
}

// Activations are in time order, so dropping from the front stops at the first recent one. E.g.
// with a 1000 ms moment, one 1200 ms old goes and one 800 ms old stays.
void LinkActivation::forgetOld(Clock::time_point now) {
    while (!activated_.empty() && now - activated_.front().at >= kPersonsMoment) {
        activated_.pop_front();
    }
    // A page that never answers leaves its questions: past the moment they explain nothing.
    std::erase_if(unanswered_,
                  [now](const auto& entry) { return now - entry.second.at >= kPersonsMoment; });
}

}  // namespace platform::ui::web
