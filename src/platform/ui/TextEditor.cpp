/*
 * Wraps QPlainTextEdit with overlay scroll bars, the system font and std::string conversion.
 * setEditable switches editing, selection and the context menu together. setAlpha applies opacity
 * through palette colours.
 */
#include "platform/ui/TextEditor.h"

#include <QPalette>
#include <QTextCursor>
#include <algorithm>

#include "platform/ui/ScrollStyle.h"
#include "platform/ui/TextMetrics.h"

namespace platform::ui {

TextEditor::TextEditor(QWidget* parent) : Framed<QPlainTextEdit>(parent) {
    setFrameShape(QFrame::NoFrame);
    usePhoneScrollBars(*this);
    QPlainTextEdit::setFont(systemFont(15));
    // Sets all three interaction settings at once rather than relying on QPlainTextEdit's
    // defaults.
    setEditable(true);
}

void TextEditor::setText(std::string_view text) {
    setPlainText(toQString(text));
}

std::string TextEditor::text() const {
    return toStdString(toPlainText());
}

void TextEditor::setFontSize(double size) {
    QPlainTextEdit::setFont(systemFont(size));
}

void TextEditor::setEditable(bool editable) {
    setReadOnly(!editable);
    // Read-only alone would still allow selecting; NoTextInteraction removes selection and the
    // caret too.
    setTextInteractionFlags(editable ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    setContextMenuPolicy(editable ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    if (!editable) {
        // A selection made before would stay highlighted though it can no longer change.
        QTextCursor cursor = textCursor();
        cursor.clearSelection();
        setTextCursor(cursor);
    }
}

// Clamped to 0..1, then applied to both the white base and the black text in every colour group.
// The viewport paints the base, so it needs the palette as well; at 0.5 both colours are half
// transparent.
void TextEditor::setAlpha(double alpha) {
    alpha_ = std::clamp(alpha, 0.0, 1.0);
    QPalette colours = palette();
    QColor ground(Qt::white);
    ground.setAlphaF(static_cast<float>(alpha_));
    QColor text(Qt::black);
    text.setAlphaF(static_cast<float>(alpha_));
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, ground);
        colours.setColor(group, QPalette::Text, text);
    }
    setPalette(colours);
    viewport()->setPalette(colours);
}

}  // namespace platform::ui
