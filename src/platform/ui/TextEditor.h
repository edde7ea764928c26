#pragma once

#include <QPlainTextEdit>
#include <string>
#include <string_view>

#include "platform/ui/View.h"

namespace platform::ui {

// A plain text of many lines that the user edits, or only reads: the editor of a raw text
// such as a configuration file. No rich text comes in, whichever way it is pasted.
class TextEditor : public Framed<QPlainTextEdit> {
public:
    explicit TextEditor(QWidget* parent = nullptr);
    void setText(std::string_view text);
    [[nodiscard]] std::string text() const;
    void setFontSize(double size);
    // Editable means selectable too; otherwise the text can be neither changed nor selected,
    // and shows no caret.
    void setEditable(bool editable);
    [[nodiscard]] bool isEditable() const { return !isReadOnly(); }

    // The editor at an opacity, drawn through its colours rather than an effect: a scroll
    // area's viewport paints itself opaque, so under an effect the ground below it would never
    // be drawn and show black.
    void setAlpha(double alpha);
    [[nodiscard]] double alpha() const { return alpha_; }

private:
    double alpha_ = 1.0;
};

}  // namespace platform::ui
