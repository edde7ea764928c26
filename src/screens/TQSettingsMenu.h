#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One row of the table menus (the home hub, the settings menu, the text-template and legal
// menus): what the owning page's cell factory and selection handler switch on. Identifiers are
// the owning page's own. Texts are already localised; empty is none.
struct TQSettingsMenu {
    // The generic settings cell's layouts (TQCustomTableViewCell).
    enum CellType : std::int32_t {
        titleWithDisclosure = 0,
        titleOnly = 1,
        descriptionWithDisclosure = 2,
        switchOnly = 3,
        accessoryLabelWithDisclosure = 4,
        descriptionOnly = 5,
        switchWithDescription = 6,
    };

    std::int32_t identifier = 0;
    std::string name;
    std::string desc;
    // A section footer's text; carried, set by no menu yet.
    std::string footerDescription;
    // A switch row's state.
    bool on = false;
    std::int32_t cellType = titleWithDisclosure;
};

// A menu: its sections in display order, each a list of rows.
using TQMenuSections = std::vector<std::vector<TQSettingsMenu>>;
