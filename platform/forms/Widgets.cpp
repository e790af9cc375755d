/*
 * Turns the library's text and fonts into Qt's and draws the dotted focus rectangle that
 * CheckBoxWidget lays over Qt's own check box.
 */
#include "platform/forms/Widgets.h"

#include "platform/forms/Font.h"
#include "platform/text/ShiftJis.h"

#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyleOptionButton>

QString FromAnsi(const std::string& text) {
    return QString::fromStdString(ShiftJisToUtf8(text));
}

QFont ToQFont(const TFont& font) {
    QFont qfont(FromAnsi(font.Name));
    // Height counts as pixels, not points, and must be above zero, as Qt refuses other sizes.
    qfont.setPixelSize(font.Height);
    qfont.setBold(font.Bold);
    qfont.setItalic(font.Italic);
    qfont.setUnderline(font.Underline);
    qfont.setStrikeOut(font.StrikeOut);
    return qfont;
}

void DrawFocus(QWidget& control, const QRect& area) {
    if (!control.hasFocus())
        return;
    QPainter painter(&control);
    // A pen of one pixel at the window's scale: two screen pixels at 2x, never a hairline.
    QPen pen(control.palette().color(QPalette::WindowText), 1, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A one pixel outline reaches one pixel past the rectangle's width and height, so both shrink
    // by one to stay inside the area.
    painter.drawRect(area.adjusted(0, 0, -1, -1));
}

CheckBoxWidget::CheckBoxWidget(QWidget* parent) : QCheckBox(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void CheckBoxWidget::paintEvent(QPaintEvent* event) {
    // Qt's painting comes first, or it could cover the focus rectangle.
    QCheckBox::paintEvent(event);
    QStyleOptionButton option;
    initStyleOption(&option);
    DrawFocus(*this, style()->subElementRect(QStyle::SE_CheckBoxFocusRect, &option, this));
}
