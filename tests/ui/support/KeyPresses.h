#pragma once

// A key as a person's keyboard sends it to a widget. Free of GoogleTest: tools use it too.

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace ui_test {

// The key pressed and let go in the widget, given the focus first; held, it repeats its press
// (auto-repeated presses, as the keyboard sends them) before it is let go. text is what the
// key types.
inline void pressKey(QWidget& target, Qt::Key key, const QString& text, int repeats = 0) {
    target.setFocus(Qt::OtherFocusReason);
    for (int press = 0; press <= repeats; ++press) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text, press > 0);
        QApplication::sendEvent(&target, &down);
    }
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&target, &up);
}

}  // namespace ui_test
