#include "platform/ui/AccessibleName.h"

#include <QPointer>
#include <vector>

#include "platform/ui/Children.h"
#include "platform/ui/Controls.h"

namespace platform::ui {

namespace {

// The controls a label names, kept on the label so that they go with it.
class NamedControls final : public QObject {
public:
    using QObject::QObject;
    std::vector<QPointer<QWidget>> controls;
};

NamedControls* namedBy(Label& title) {
    return childOfType<NamedControls>(title, QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

void followText(QWidget& control, const QString& before, const QString& after) {
    const QString name = control.accessibleName();
    // An unchanged name tells the screen reader nothing; each change is an event for it.
    if ((name.isEmpty() || name == before) && name != after) {
        control.setAccessibleName(after);
    }
}

void nameControl(Label& title, QWidget& control) {
    NamedControls* named = namedBy(title);
    if (named == nullptr) {
        named = new NamedControls(&title);
    }
    named->controls.emplace_back(&control);
    followText(control, QString(), toQString(title.text()));
}

void labelTextChanged(Label& title, const QString& before) {
    if (NamedControls* named = namedBy(title)) {
        const QString after = toQString(title.text());
        for (const auto& control : named->controls) {
            if (control) {
                followText(*control, before, after);
            }
        }
    }
}

}  // namespace platform::ui
