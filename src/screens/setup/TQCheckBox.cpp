#include "screens/setup/TQCheckBox.h"

#include "platform/image/NamedImage.h"

TQCheckBox::TQCheckBox(QWidget* parent) : Button(parent) {
    setTicked(false);
}

void TQCheckBox::setTicked(bool ticked) {
    setSelectedState(ticked);
    const char* shown = ticked ? "km_check_box_on" : "km_check_box_off";
    const char* dimmed = ticked ? "km_check_box_on_dim" : "km_check_box_off_dim";
    // Drawn for a screen up to twice the size the pages were laid out for.
    const platform::image::Size side{kSide, kSide};
    for (const State state : {State::normal, State::highlighted, State::selected}) {
        setImage(state, platform::image::namedImage(shown, side, 2.0));
    }
    setImage(State::disabled, platform::image::namedImage(dimmed, side, 2.0));
}
