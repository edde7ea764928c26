#include <gtest/gtest.h>

#include <QAbstractButton>
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Controls.h"
#include "screens/support/ScreenDriver.h"
#include "utils/TQLocalization.h"
#include "utils/TQLocalizedTexts.h"

namespace {

using screens_test::ScreenDriver;

std::string folded(std::string_view text) {
    const auto first = text.find_first_not_of(" \n\t");
    const auto last = text.find_last_not_of(" \n\t");
    std::string out(first == std::string_view::npos ? std::string_view()
                                                    : text.substr(first, last - first + 1));
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// The pieces of a text that takes values: the literal text between its conversions (a text
// without conversions is one piece).
std::vector<std::string> literalPieces(std::string_view text) {
    const auto skip = [&](std::size_t& at, std::string_view set) {
        while (at < text.size() && set.find(text[at]) != std::string_view::npos) {
            ++at;
        }
    };
    constexpr std::string_view kDigits = "0123456789";
    std::vector<std::string> pieces(1);
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '%') {
            pieces.back().push_back(text[at++]);
            continue;
        }
        if (at + 1 < text.size() && text[at + 1] == '%') {
            pieces.back().push_back('%');
            at += 2;
            continue;
        }
        std::size_t end = at + 1;
        skip(end, kDigits);
        skip(end, "$");
        skip(end, "-+ #0'");
        skip(end, "*");
        skip(end, kDigits);
        skip(end, "$.*");
        skip(end, kDigits);
        skip(end, "$");
        skip(end, "hlqLzjt");
        if (end < text.size() &&
            std::string_view("diouxXcs@fFeEgGaAp").find(text[end]) != std::string_view::npos) {
            pieces.emplace_back();
            at = end + 1;
        } else {
            pieces.back().push_back(text[at++]);
        }
    }
    return pieces;
}

// Whether the name is the pieces with some text (at least a character) in each gap.
bool fills(const std::vector<std::string>& pieces, std::string_view name) {
    if (!name.starts_with(pieces.front()) || !name.ends_with(pieces.back())) {
        return false;
    }
    std::size_t at = pieces.front().size();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const auto found = name.find(pieces[i], at + 1);
        if (found == std::string_view::npos) {
            return false;
        }
        at = found + pieces[i].size();
    }
    return name.size() >= at + 1 + pieces.back().size();
}

// The names a screen reader may read: a text of the table, in any case and without the
// spaces around it, or a text that takes values with any values in its conversions.
class TableTexts {
public:
    TableTexts() {
        for (std::string_view text : TQLocalizedTexts()) {
            auto pieces = literalPieces(folded(text));
            if (pieces.size() == 1) {
                exact_.insert(pieces.front());
            } else {
                formats_.push_back(std::move(pieces));
            }
        }
    }

    [[nodiscard]] bool contains(std::string_view name) const {
        const std::string plain = folded(name);
        return exact_.contains(plain) ||
               std::any_of(formats_.begin(), formats_.end(),
                           [&](const auto& pieces) { return fills(pieces, plain); });
    }

private:
    std::set<std::string> exact_;
    std::vector<std::vector<std::string>> formats_;
};

std::string describe(const QWidget& control) {
    std::string text = control.metaObject()->className();
    text += " '" + control.objectName().toStdString() + "'";
    if (const auto* button = dynamic_cast<const QAbstractButton*>(&control)) {
        text += " titled '" + button->text().toStdString() + "'";
    }
    return text;
}

TEST(AccessibleNamesTest, TheTableTextsAcceptTheirTextsInAnyCaseAndTheirFormatsFilled) {
    const TableTexts texts;
    struct Case {
        std::string name;
        bool accepted;
    };
    const std::string retry = TQLocalization::localizedString("retry");
    for (const Case& c :
         {Case{retry, true}, Case{"  " + retry + "\n", true}, Case{folded(retry), true},
          Case{TQLocalization::localizedFormat("IDS_EL_BODY_PAGE_PD", "12"), true},
          Case{TQLocalization::localizedFormat("qa_try_again_later", "A", "B"), true},
          Case{" Try again later in  > .", false}, Case{"Page ", false}, Case{retry + "!", false},
          Case{"", false}, Case{"okButton", false}}) {
        EXPECT_EQ(texts.contains(c.name), c.accepted) << "'" << c.name << "'";
    }
}

// Whether the control shows the name itself, in a label of its own.
bool showsItself(const QWidget& control, const std::string& name) {
    const auto labels = control.findChildren<platform::ui::Label*>();
    return std::any_of(labels.begin(), labels.end(), [&](const platform::ui::Label* label) {
        return label->isVisible() && label->text() == name;
    });
}

// What a person can tap on every scene is read out under a text of the table, the name the
// screens' tests tap it by too. A row of data named by its own name (a phone application's)
// reads what it shows: no table translates a name.
TEST(AccessibleNamesTest, EveryTappableControlOfEverySceneIsNamedFromTheTexts) {
    const std::set<std::string> scenesOfNamedData{"TQNotificatonListTableViewController"};
    ScreenDriver driver;
    const TableTexts texts;
    std::size_t checked = 0;
    for (const auto& scene : driver.storyboard->sceneIdentifiers()) {
        ASSERT_NE(driver.show(scene), nullptr) << scene;
        for (const auto& [control, name] : driver.tappables()) {
            ++checked;
            const bool data = scenesOfNamedData.contains(scene) && showsItself(*control, name);
            EXPECT_TRUE(!name.empty() && (texts.contains(name) || data))
                << scene << ": " << describe(*control) << " is read as '" << name << "'";
        }
        driver.dismissAlerts();
    }
    EXPECT_GT(checked, 80U) << "the walk reached the scenes' controls";
}

}  // namespace
