#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QEvent;

namespace platform::ui::web {

// Learns which link the person activated in a web view, so that a navigation is taken for the
// person's only when it goes to that very link: the link the primary button (or a single touch)
// was pressed and released on, or the focused link at a Return or Enter that is no auto-repeat.
// Both are looked for in the page's own document: what a frame inside the page shows or holds
// activates nothing of the page's. Other buttons, other keys and keys typed into a field
// activate nothing.
//
// The engine tells the application of a navigation before the page could be asked where the
// input landed, so the page is asked first: such an input, and every input after it, waits
// until the page answered (or the longest wait passed, after which a late answer still
// counts), then reaches the engine in its order.
class LinkActivation : public QObject {
public:
    // Runs the script where the page's own scripts cannot reach it, then calls answered with
    // its text result (empty for anything else), on the main thread, unless the view is gone;
    // perhaps at once.
    using Ask = std::function<void(const QString& script, std::function<void(QString)> answered)>;

    // A navigation this long after the input no longer follows it.
    static constexpr std::chrono::milliseconds kPersonsMoment{1000};
    // How long input waits for a page that does not answer.
    static constexpr std::chrono::milliseconds kLongestWait{500};

    // zoom: the page's zoom factor, which turns the widget's points into the page's pixels.
    LinkActivation(QObject* parent, Ask ask, std::function<double()> zoom,
                   std::chrono::milliseconds longestWait = kLongestWait);
    ~LinkActivation() override;
    LinkActivation(const LinkActivation&) = delete;
    LinkActivation& operator=(const LinkActivation&) = delete;

    // Watches the input of the widget and of every widget it holds or is given: the engine's
    // widgets are made and replaced as it pleases.
    void watch(QObject& widget);

    // Whether a main-frame navigation to url goes to a link the person activated within the
    // moment before; one activation explains one navigation.
    [[nodiscard]] bool spend(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Clock = std::chrono::steady_clock;
    // What an input that asks the page is: the press and the release of the primary button or
    // of a single touch, which activate the link both landed on, or a key that activates the
    // focused link.
    enum class Kind { press, release, key };
    struct Question {
        QString script;
        Kind kind;
    };
    struct Held {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event;
        // What the page is asked about the input; none for input that only waits its turn.
        std::optional<Question> question;
        Clock::time_point at;
        // The number the question was asked under; 0 until it is.
        unsigned asked = 0;
    };
    struct Asked {
        Kind kind;
        Clock::time_point at;
    };
    struct Activation {
        QUrl link;
        Clock::time_point at;
    };

    // What the page is asked about the input; none for input that activates nothing.
    [[nodiscard]] std::optional<Question> questionFor(QObject& watched, const QEvent& event) const;
    [[nodiscard]] QString linkAt(QObject& watched, QPointF at) const;
    void askFirst();
    void answered(unsigned question, const QString& link);
    void note(const Asked& asked, const QString& link);
    // Hands on the first input, if it waits for the question, and what waits behind it up to
    // the next that asks, which is asked then.
    void goOn(unsigned question);
    // Whether this still lives after the event reached its target.
    bool deliver(Held& held);
    void forgetOld(Clock::time_point now);

    Ask ask_;
    std::function<double()> zoom_;
    std::chrono::milliseconds longestWait_;
    // The widget watched first: the view the pointer's position is measured in.
    QPointer<QObject> root_;
    std::deque<Held> held_;
    unsigned lastAsked_ = 0;
    // The questions the page has yet to answer, the input of some already handed on.
    std::map<unsigned, Asked> unanswered_;
    bool delivering_ = false;
    // The link the last press landed on, until its release.
    std::optional<QString> pressed_;
    // The links activated within the moment, oldest first.
    std::deque<Activation> activated_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace platform::ui::web
