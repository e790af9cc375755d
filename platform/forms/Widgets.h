#pragma once
// The Qt widgets behind the library's forms and controls. Private to platform/forms.
#include <QCheckBox>
#include <QFont>
#include <QImage>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QWidget>

#include <string>

class TForm;
class TImage;
class TBitBtn;

struct TFont;

// Code page 932 bytes as Qt text.
QString FromAnsi(const std::string& text);
QFont ToQFont(const TFont& font);

class FormWidget : public QWidget {
public:
    explicit FormWidget(TForm& form);
    TForm& Form() const { return FForm; }

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TForm& FForm;
    bool FFramed = false;
};

class ImageWidget : public QWidget {
public:
    ImageWidget(TImage& image, QWidget* parent);
    TImage& Image() const { return FImage; }
    // Rebuilds the displayed image from the picture; the control repaints later.
    void PictureChanged();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TImage& FImage;
    QImage FShown;
    bool FPressed = false;
};

// The focus, drawn on a control that has it from the first moment and whichever way it came:
// a dotted rectangle around `area`, apart from the default frame a button may wear as well.
void DrawFocus(QWidget& control, const QRect& area);

// Space, Return and Enter press the focused button.
class ButtonWidget : public QPushButton {
public:
    explicit ButtonWidget(QWidget* parent);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class CheckBoxWidget : public QCheckBox {
public:
    explicit CheckBoxWidget(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
