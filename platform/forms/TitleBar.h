#pragma once
// The frame a fixed-size window draws itself where the display server leaves frames to the
// program (Wayland): Qt's own frame there offers minimise and maximise buttons whatever the
// window asks for, and minimising hides a window for good where there is no task bar. Private
// to platform/forms.
#include <QString>
#include <QWidget>

// True when windows get no frame from the display server and Qt would draw its own.
bool ProgramDrawsFrames();

// How wide a window must be for a window manager's frame to show `caption` whole: its face is
// the manager's own, commonly a bold one of about 12 points, beside up to four buttons (the
// window menu on one side; minimise, maximise and close, or a shade button, on the other).
int FrameCaptionWidth(const QString& caption);

// A caption with a close box only, across the top of its window. A press on it moves the
// window (the compositor does the moving); a click on the close box asks the window to close.
// The window menu (Move, Close) comes on a right click on it and on Alt+Space; Alt+F4 asks the
// window to close, once per press, where the compositor leaves the key to the window.
class TitleBar : public QWidget {
public:
    explicit TitleBar(QWidget* window);

    static constexpr int Height = 24;

    void SetCaption(const QString& caption);
    void SetCloseBox(bool shown);
    // Wide enough for the whole caption and the close box.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect CloseBox() const;
    void ShowWindowMenu(const QPoint& where);

    QString FCaption;
    bool FCloseBox = true;
    bool FClosePressed = false;
};
