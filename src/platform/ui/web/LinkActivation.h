#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QEvent;

namespace platform::ui::web {

// Learns which link the person activated in a web view, so that a navigation is taken for the
// person's only when it goes to that very link: the link under the pointer where the primary
// button was released, or the focused link at a Return or Enter that is no auto-repeat. Both
// are looked for in the page's own document: what a frame inside the page shows or holds
// activates nothing of the page's. Other buttons, other keys and keys typed into a field
// activate nothing.
//
// The engine tells the application of a navigation before the page could be asked where the
// input landed, so the page is asked first: such an input, and every input after it, waits
// until the page answered (or kLongestWait passed), then reaches the engine in its order.
class LinkActivation : public QObject {
public:
    // Runs the script where the page's own scripts cannot reach it, then calls answered with
    // its text result (empty for anything else), on the main thread, unless the view is gone.
    using Ask = std::function<void(const QString& script, std::function<void(QString)> answered)>;

    // A navigation this long after the input no longer follows it.
    static constexpr std::chrono::milliseconds kPersonsMoment{1000};
    // How long input waits for a page that does not answer.
    static constexpr std::chrono::milliseconds kLongestWait{500};

    // zoom: the page's zoom factor, which turns the widget's points into the page's pixels.
    LinkActivation(QObject* parent, Ask ask, std::function<double()> zoom);
    ~LinkActivation() override;
    LinkActivation(const LinkActivation&) = delete;
    LinkActivation& operator=(const LinkActivation&) = delete;

    // Watches the input of the widget and of every widget it holds or is given: the engine's
    // widgets are made and replaced as it pleases.
    void watch(QObject& widget);

    // Whether a main-frame navigation to url goes to the link the person activated within the
    // moment before; one activation explains one navigation.
    [[nodiscard]] bool spend(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Clock = std::chrono::steady_clock;
    struct Held {
        QPointer<QObject> target;
        std::unique_ptr<QEvent> event;
        // What the page is asked about the input; none for input that only waits its turn.
        std::optional<QString> question;
        Clock::time_point at;
    };
    struct Activation {
        QUrl link;
        Clock::time_point at;
    };

    // The script that finds the link the input activates; none for input that activates none.
    [[nodiscard]] std::optional<QString> questionFor(QObject& watched, const QEvent& event) const;
    void askFirst();
    void answered(unsigned question, const QString& link);
    // Whether this still lives after the event reached its target.
    bool deliver(Held& held);

    Ask ask_;
    std::function<double()> zoom_;
    // The widget watched first: the view the pointer's position is measured in.
    QPointer<QObject> root_;
    std::deque<Held> held_;
    // Numbers the question asked last: an answer or a time-out of another finds it changed.
    unsigned asked_ = 0;
    bool delivering_ = false;
    std::optional<Activation> activated_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace platform::ui::web
