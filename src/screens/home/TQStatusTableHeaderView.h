#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/View.h"

// The banner above the home hub's menu, as its table's header: a short empty strip while the
// watch is connected, and a line saying that the link is coming back (with a turning
// spinner), is lost, or that the watch saves power.
class TQStatusTableHeaderView final : public platform::ui::View {
public:
    enum Type : int { connected = 0, connecting = 1, disconnected = 2, powerSaving = 3 };
    static constexpr int kSpinnerTag = 16;
    static constexpr double kShortHeight = 35;
    static constexpr double kTallHeight = 56;
    static constexpr double kSpinnerSide = 35;
    static constexpr double kSpinnerInset = 10;

    // A new banner, as its interface file makes it; the caller owns it until a table takes it.
    [[nodiscard]] static TQStatusTableHeaderView* loadNib();

    // Becomes table's header and shows the type (another value: the title hidden, the spinner
    // as it was, the tall height).
    void showInTableView(platform::ui::DataTableView& table, int type);

    [[nodiscard]] platform::ui::Label& titleLabel() { return *titleLabel_; }
    // Made on first use; null until the connecting banner was shown.
    [[nodiscard]] platform::ui::Spinner* spinner() const { return spinner_; }
    [[nodiscard]] int type() const { return type_; }

    void layoutSubviews() override;

private:
    TQStatusTableHeaderView();

    platform::ui::Label* titleLabel_;
    platform::ui::Spinner* spinner_ = nullptr;
    int type_ = connected;
};
