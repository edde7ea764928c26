/*
 * Turns Qt key and mouse events into the two desktop requests the layer knows: which button of a
 * choice a key presses, and whether an event asks to go back one page. Both strip the keypad
 * modifier first, so Enter on the keypad counts like Return.
 */
#include "platform/ui/KeyCommands.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace platform::ui {

namespace {

// Keypad keys arrive with the keypad modifier, which changes nothing here.
Qt::KeyboardModifiers modifiersOf(const QKeyEvent& event) {
    return event.modifiers() & ~Qt::KeypadModifier;
}

}  // namespace

// Any real modifier, Shift included, makes the key press nothing, so Ctrl+Return or Shift+Escape
// never picks a button. A button passed as nullopt simply comes back as nullopt.
std::optional<std::size_t> choiceButtonForKey(const QKeyEvent& event,
                                              std::optional<std::size_t> defaultButton,
                                              std::optional<std::size_t> cancelButton) {
    if (modifiersOf(event) != Qt::NoModifier) {
        return std::nullopt;
    }
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return defaultButton;
        case Qt::Key_Escape:
            return cancelButton;
        default:
            return std::nullopt;
    }
}

BackRequest backRequest(const QEvent& event) {
    switch (event.type()) {
        case QEvent::KeyPress: {
            const auto& key = static_cast<const QKeyEvent&>(event);
            // A held key goes back once.
            if (key.isAutoRepeat()) {
                return BackRequest::none;
            }
            const Qt::KeyboardModifiers modifiers = modifiersOf(key);
            // Alt+Left and a bare Escape go back; Escape with any modifier, or Left without Alt,
            // does not.
            const bool back = (key.key() == Qt::Key_Left && modifiers == Qt::AltModifier) ||
                              (key.key() == Qt::Key_Escape && modifiers == Qt::NoModifier);
            return back ? BackRequest::key : BackRequest::none;
        }
        case QEvent::MouseButtonPress:
            return static_cast<const QMouseEvent&>(event).button() == Qt::BackButton
                       ? BackRequest::mousePress
                       : BackRequest::none;
        // The press alone is the request; its release or double click is reported apart, so the
        // rest of the click can be told from the press and not taken as a second back.
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            return static_cast<const QMouseEvent&>(event).button() == Qt::BackButton
                       ? BackRequest::mouseFollow
                       : BackRequest::none;
        default:
            return BackRequest::none;
    }
}

}  // namespace platform::ui
