#pragma once

#include <QString>
#include <QWidget>

namespace platform::ui {

class Label;

// A control's accessible name kept in step with the text the user reads on it or beside it,
// so that a screen reader says what shows. A name the page gave of its own (one that differs
// from the text followed until now) stays.
void followText(QWidget& control, const QString& before, const QString& after);

// The label is the control's title (a row's, a switch's, a field's, a picture's button's): the
// control's accessible name follows the label's text from now on.
void nameControl(Label& title, QWidget& control);
// What the label's text change means for the controls it names; the label calls it.
void labelTextChanged(Label& title, const QString& before);

}  // namespace platform::ui
