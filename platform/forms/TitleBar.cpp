/*
 * Draws a caption strip across the top of a window and turns mouse and key input into moving or
 * closing that window. Painting, measuring and hit testing all go by FCloseBox and Height, so they
 * have to change together. A move is handed to the display server through the window's QWindow,
 * while closing goes through QWidget::close, so the window's closeEvent can still refuse it.
 */
#include "platform/forms/TitleBar.h"

#include <QAction>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QShortcut>
#include <QWindow>

namespace {
constexpr int Padding = 6;
} // namespace

bool ProgramDrawsFrames() {
    return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

// Two paddings and four button squares are added to the text: a caption 100 pixels wide gives 6 +
// 100 + 6 + 4 * 24 = 208.
int FrameCaptionWidth(const QString& caption) {
    QFont font = QGuiApplication::font();
    font.setPointSize(12);
    font.setBold(true);
    constexpr int Buttons = 4;
    return Padding + QFontMetrics(font).horizontalAdvance(caption) + Padding +
           Buttons * TitleBar::Height;
}

TitleBar::TitleBar(QWidget* window) : QWidget(window) {
    setFocusPolicy(Qt::NoFocus);
    // paintEvent fills the whole rectangle, so Qt need not clear it first; an area left unpainted
    // there would show stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // One face for every caption, whatever the window's own font: the system's caption face of
    // the layouts' Japanese desktop, which the application substitutes.
    QFont font(QString::fromUtf8("ＭＳ Ｐゴシック"));
    font.setPixelSize(12);
    font.setBold(true);
    setFont(font);

    // The shortcuts belong to the window, not the bar, so they work wherever the focus is inside
    // it; the bar itself takes none.
    auto* close = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), window);
    close->setAutoRepeat(false);
    QObject::connect(close, &QShortcut::activated, window, [window] { window->close(); });
    auto* menu = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), window);
    menu->setAutoRepeat(false);
    QObject::connect(menu, &QShortcut::activated, this,
                     [this] { ShowWindowMenu(mapToGlobal(QPoint(0, Height))); });
}

void TitleBar::ShowWindowMenu(const QPoint& where) {
    auto* menu = new QMenu(this);
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QWidget* frame = window();
    menu->addAction(QStringLiteral("&Move"), frame, [frame] {
        // The handle is null until the window has its native counterpart.
        if (QWindow* handle = frame->windowHandle())
            handle->startSystemMove();
    });
    if (FCloseBox) {
        QAction* close =
            menu->addAction(QStringLiteral("&Close"), frame, [frame] { frame->close(); });
        close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
        close->setShortcutContext(Qt::WidgetShortcut); // the window's own shortcut presses it
    }
    menu->popup(where);
}

void TitleBar::SetCaption(const QString& caption) {
    FCaption = caption;
    updateGeometry();
    update();
}

void TitleBar::SetCloseBox(bool shown) {
    FCloseBox = shown;
    update();
}

QSize TitleBar::sizeHint() const {
    const int text = fontMetrics().horizontalAdvance(FCaption);
    return {Padding + text + Padding + (FCloseBox ? Height : 0), Height};
}

// Empty without a close box, and an empty rectangle contains no point, so the mouse handlers need
// no check of FCloseBox. In a bar 200 pixels wide the box starts at x = 176.
QRect TitleBar::CloseBox() const {
    return FCloseBox ? QRect(width() - Height, 0, Height, Height) : QRect();
}

bool TitleBar::event(QEvent* event) {
    // Its colour tells whether the window has the focus; the window passes these on to it.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        update();
    return QWidget::event(event);
}

void TitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool active = window()->isActiveWindow();
    painter.fillRect(rect(), active ? QColor(0x1c, 0x3c, 0x78) : QColor(0x80, 0x80, 0x80));
    painter.setPen(Qt::white);
    const QRect textArea(Padding, 0, width() - 2 * Padding - (FCloseBox ? Height : 0), Height);
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, FCaption);
    if (FCloseBox) {
        // Each inset takes 4 pixels a side: the 24 pixel square leaves a 16 pixel button and an 8
        // pixel cross.
        const QRect box = CloseBox().adjusted(4, 4, -4, -4);
        painter.fillRect(box, QColor(0xd4, 0xd0, 0xc8));
        painter.setPen(QPen(Qt::black, 2));
        const QRect cross = box.adjusted(4, 4, -4, -4);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    }
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::RightButton && !CloseBox().contains(event->position().toPoint())) {
        ShowWindowMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (CloseBox().contains(event->position().toPoint())) {
        // The press is only noted; the release decides, so dragging off the box before letting go
        // cancels the close.
        FClosePressed = true;
        return;
    }
    if (QWindow* handle = window()->windowHandle())
        handle->startSystemMove();
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const bool close = FClosePressed && event->button() == Qt::LeftButton &&
                       CloseBox().contains(event->position().toPoint());
    // Cleared on a miss too, so that a later release cannot complete an old press.
    FClosePressed = false;
    if (close)
        window()->close();
}
