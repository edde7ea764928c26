#include "platform/ui/AccessibleName.h"

#include "platform/ui/Controls.h"

namespace platform::ui {

void followText(QWidget& control, const QString& before, const QString& after) {
    const QString name = control.accessibleName();
    // An unchanged name tells the screen reader nothing; each change is an event for it.
    if ((name.isEmpty() || name == before) && name != after) {
        control.setAccessibleName(after);
    }
}

void nameControl(Label& title, QWidget& control) {
    title.namedControls_.emplace_back(&control);
    followText(control, QString(), title.QLabel::text());
}

void labelTextChanged(Label& title, const QString& before) {
    const QString after = title.QLabel::text();
    for (const auto& control : title.namedControls_) {
        if (control) {
            followText(*control, before, after);
        }
    }
}

}  // namespace platform::ui
