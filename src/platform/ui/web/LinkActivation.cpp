#include "platform/ui/web/LinkActivation.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace platform::ui::web {

namespace {

// The link an element stands in, in the page's own document: none inside a frame's element,
// whose content is another document's. With walk, the element's ancestors count too (the
// pointer is over a link's text or picture), across the shadow roots the page opened.
constexpr const char* kLinkOf = R"((start, walk) => {
  const frames = new Set(['iframe', 'frame', 'object', 'embed', 'fencedframe', 'portal']);
  for (let e = start; e; e = walk ? (e.parentElement || e.getRootNode().host || null) : null) {
    if (frames.has(e.localName)) return '';
    if ((e.localName === 'a' || e.localName === 'area') && e.hasAttribute('href') &&
        typeof e.href === 'string') return e.href;
  }
  return '';
})";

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

QString focusedLink() {
    return QStringLiteral(
               "(() => { const linkOf = %1; let e = document.activeElement;"
               " while (e && e.shadowRoot && e.shadowRoot.activeElement) "
               "e = e.shadowRoot.activeElement;"
               " return linkOf(e, false); })()")
        .arg(QString::fromLatin1(kLinkOf));
}

// Input whose order the engine needs: what waits behind an activation waits with it.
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
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            return true;
        default:
            return false;
    }
}

}  // namespace

LinkActivation::LinkActivation(QObject* parent, Ask ask, std::function<double()> zoom)
    : QObject(parent), ask_(std::move(ask)), zoom_(std::move(zoom)) {}

LinkActivation::~LinkActivation() = default;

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

bool LinkActivation::spend(const QUrl& url) {
    if (!activated_) {
        return false;
    }
    if (Clock::now() - activated_->at >= kPersonsMoment) {
        activated_.reset();
        return false;
    }
    if (activated_->link.toString(QUrl::FullyEncoded) != url.toString(QUrl::FullyEncoded)) {
        return false;
    }
    activated_.reset();
    return true;
}

bool LinkActivation::eventFilter(QObject* watched, QEvent* event) {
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
    std::optional<QString> question = questionFor(*watched, *event);
    if (held_.empty() && !question) {
        return false;
    }
    held_.push_back(Held{.target = watched,
                         .event = std::unique_ptr<QEvent>(event->clone()),
                         .question = std::move(question),
                         .at = Clock::now()});
    if (held_.size() == 1) {
        askFirst();
    }
    return true;
}

std::optional<QString> LinkActivation::questionFor(QObject& watched, const QEvent& event) const {
    if (event.type() == QEvent::MouseButtonRelease) {
        const auto& mouse = static_cast<const QMouseEvent&>(event);
        if (mouse.button() != Qt::LeftButton) {
            return std::nullopt;
        }
        QPointF at = mouse.position();
        if (auto* widget = qobject_cast<QWidget*>(&watched);
            widget != nullptr && root_ && root_->isWidgetType() && widget != root_) {
            at = widget->mapTo(static_cast<QWidget*>(root_.data()), at);
        }
        const double zoom = zoom_ ? zoom_() : 1.0;
        const double scale = zoom > 0 ? zoom : 1.0;
        return linkAtPoint(at.x() / scale, at.y() / scale);
    }
    if (event.type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(event);
        if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && !key.isAutoRepeat()) {
            return focusedLink();
        }
    }
    return std::nullopt;
}

void LinkActivation::askFirst() {
    const unsigned question = ++asked_;
    ask_(*held_.front().question,
         [this, life = std::weak_ptr<int>(life_), question](const QString& link) {
             if (!life.expired()) {
                 answered(question, link);
             }
         });
    QTimer::singleShot(kLongestWait, this, [this, question] { answered(question, {}); });
}

void LinkActivation::answered(unsigned question, const QString& link) {
    if (question != asked_ || held_.empty()) {
        return;
    }
    ++asked_;
    Held first = std::move(held_.front());
    held_.pop_front();
    activated_.reset();
    if (!link.isEmpty()) {
        activated_ = Activation{QUrl(link), first.at};
    }
    if (!deliver(first)) {
        return;
    }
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

}  // namespace platform::ui::web
