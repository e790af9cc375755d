/*
 * Keeps a control's indexed picture and the on-screen copy of it in step, and turns mouse presses
 * into clicks. A change to the picture runs its OnChange, which leads to TImage::PictureChanged;
 * that first fits the control to the picture if asked, then has the widget rebuild its QImage and
 * schedule a repaint. Painting reads only that copy and the stretch flag, so a change that
 * bypasses OnChange stays unseen.
 */
#include "platform/forms/Image.h"

#include "platform/forms/Application.h"
#include "platform/forms/Form.h"
#include "platform/forms/LayoutError.h"
#include "platform/forms/Widgets.h"
#include "platform/resources/Resources.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

TImage::TImage(TComponent* owner) : TControl(owner) {
    FPicture.OnChange = [this] { PictureChanged(); };
    AttachWidget(new ImageWidget(*this, ParentForm()->ClientWidget()));
}

TImage::~TImage() {
    // The picture is a member and outlives this body, so its handler is cut before the widget it
    // leads to is destroyed.
    FPicture.OnChange = nullptr;
    DestroyWidget();
}

void TImage::SetStretch(bool stretch) {
    FStretch = stretch;
    PictureChanged();
}

void TImage::SetAutoSize(bool autoSize) {
    FAutoSize = autoSize;
    PictureChanged();
}

void TImage::LoadPictureResource(const std::string& name) {
    HRSRC resource = FindResourceA(nullptr, name.c_str(), "BITMAP");
    if (resource == nullptr)
        throw ELayoutError("Picture \"" + name + "\" not found among the program's resources");
    HRESDATA loaded = LoadResource(nullptr, resource);
    FPicture.LoadFromBmp(LockResource(loaded), SizeofResource(nullptr, resource));
}

void TImage::SetDescription(const std::string& description) {
    if (description == FDescription)
        return;
    FDescription = description;
    if (Widget() != nullptr)
        Widget()->setAccessibleName(FromAnsi(description));
}

void TImage::Click() {
    if (OnClick)
        OnClick(this);
}

// AutoSize and Picture may be stored in either order: each ends in PictureChanged, so whichever
// comes second sizes the control.
void TImage::SetProperty(const std::string& name, const TLayoutValue& value) {
    if (name == "Stretch")
        SetStretch(value.AsBoolean(name));
    else if (name == "AutoSize")
        SetAutoSize(value.AsBoolean(name));
    else if (name == "Picture")
        LoadPictureResource(value.AsIdentifier(name));
    else if (name == "OnClick")
        OnClick = ParentForm()->FindNotifyHandler(value);
    else
        TControl::SetProperty(name, value);
}

void TImage::PictureChanged() {
    // An empty picture leaves the control's size alone rather than shrinking it to nothing.
    if (FAutoSize && !FPicture.Empty() &&
        (Width() != FPicture.Width() || Height() != FPicture.Height()))
        SetBounds(Left(), Top(), FPicture.Width(), FPicture.Height());
    if (auto* widget = static_cast<ImageWidget*>(Widget()))
        widget->PictureChanged();
}

ImageWidget::ImageWidget(TImage& image, QWidget* parent) : QWidget(parent), FImage(image) {
    // Qt no longer clears the background before painting, so paintEvent must fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void ImageWidget::PictureChanged() {
    const TBitmap& picture = FImage.Picture();
    if (picture.Empty()) {
        FShown = QImage();
    } else {
        if (FShown.width() != picture.Width() || FShown.height() != picture.Height() ||
            FShown.format() != QImage::Format_Indexed8)
            FShown = QImage(picture.Width(), picture.Height(), QImage::Format_Indexed8);
        QList<QRgb> colors;
        colors.reserve(256);
        for (const TRGBQuad& c : picture.ColorTable())
            colors.push_back(qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue));
        FShown.setColorTable(colors);
        // Copied row by row because QImage pads each row to a multiple of four bytes while TBitmap
        // packs them: at width 303 the rows start 304 and 303 bytes apart.
        for (int y = 0; y < picture.Height(); ++y)
            std::copy_n(picture.ScanLine(y), picture.Width(), FShown.scanLine(y));
    }
    update();
}

void ImageWidget::changeEvent(QEvent* event) {
    // A picture looks the same held by a box or not: no repaint, which would put an extra
    // frame between the frames the program presents.
    if (event->type() == QEvent::EnabledChange)
        return;
    QWidget::changeEvent(event);
}

void ImageWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    if (FShown.isNull())
        return;
    // Pixels are repeated, never blended: the art is drawn for exact doubling.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (FImage.Stretch())
        painter.drawImage(rect(), FShown);
    else
        painter.drawImage(QPoint(0, 0), FShown);
}

void ImageWidget::mousePressEvent(QMouseEvent* event) {
    FPressed = event->button() == Qt::LeftButton;
    event->accept();
}

void ImageWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs the left button both pressed and released over the control; dragging off
    // before release cancels it.
    const bool click = FPressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    FPressed = false;
    event->accept();
    // Runs last, with the press already cleared, so a handler that runs its own event loop finds
    // no press pending.
    if (click)
        Application->Guarded([this] { FImage.Click(); });
}
