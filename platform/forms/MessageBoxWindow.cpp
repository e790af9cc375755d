#include "platform/forms/MessageBoxWindow.h"

#include "platform/forms/Application.h"
#include "platform/forms/TitleBar.h"
#include "platform/forms/WaylandModal.h"
#include "platform/forms/Widgets.h"
#include "platform/forms/X11IconName.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The same space on every side of the box's contents.
constexpr int Margin = 16;
constexpr int IconGap = 12;
constexpr int ButtonGap = 14;
constexpr int IconSize = 32;
// Lines longer than this are broken at their blanks, as a box wider than a screen cannot be read.
constexpr int MaxTextWidth = 480;
} // namespace

MessageBoxWindow::MessageBoxWindow(QWidget* owner, bool errorIcon, const QString& caption,
                                   const QString& text)
    : QDialog(owner) {
    const bool ownFrame = ProgramDrawsFrames();
    setWindowFlags(ownFrame ? Qt::Dialog | Qt::FramelessWindowHint
                            : Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                  Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);

    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(0);
    window->setSizeConstraint(QLayout::SetFixedSize);
    if (ownFrame) {
        // Its size hint holds the whole caption.
        auto* bar = new TitleBar(this);
        bar->SetCaption(caption);
        window->addWidget(bar);
    } else {
        // A box sized to a short text would have the window manager cut its caption.
        window->addSpacerItem(
            new QSpacerItem(FrameCaptionWidth(caption), 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
    }
    auto* body = new QVBoxLayout;
    body->setContentsMargins(Margin, Margin, Margin, Margin);
    body->setSpacing(ButtonGap);
    window->addLayout(body);

    // The text block stands in the middle of the room beside the icon, however wide the
    // caption makes the box.
    auto* row = new QHBoxLayout;
    row->setSpacing(IconGap);
    if (errorIcon) {
        FIcon = new QLabel(this);
        FIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(IconSize));
        row->addWidget(FIcon, 0, Qt::AlignTop);
    }
    row->addStretch(1);
    FText = new QLabel(text, this);
    FText->setTextFormat(Qt::PlainText);
    FText->setTextInteractionFlags(Qt::NoTextInteraction);
    FText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (FText->sizeHint().width() > MaxTextWidth) {
        FText->setWordWrap(true);
        FText->setFixedSize(MaxTextWidth, FText->heightForWidth(MaxTextWidth));
    }
    row->addWidget(FText, 0, Qt::AlignVCenter);
    row->addStretch(1);
    body->addLayout(row);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    ok->setAutoDefault(true);
    ok->setMinimumWidth(75);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    body->addWidget(ok, 0, Qt::AlignHCenter);
    ok->setFocus();

    SetIconName(this, FromAnsi(Application->Title()));

    // Ctrl+C copies the whole box, caption, text and button, as the system the program's boxes
    // come from does, since nothing in it can be selected.
    auto* copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this, [this, caption] {
        const QString rule = QStringLiteral("---------------------------\n");
        QGuiApplication::clipboard()->setText(rule + caption + QLatin1Char('\n') + rule +
                                              FText->text() + QLatin1Char('\n') + rule +
                                              QStringLiteral("OK\n") + rule);
    });
}

void MessageBoxWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Once the window has its surface on the compositor, before its first picture.
    QTimer::singleShot(0, this, [this] { MarkModalForCompositor(windowHandle()); });
}

void MessageBoxWindow::Run() {
    // The result is dropped, because OK and closing the box mean the same here.
    exec();
}

QString MessageBoxWindow::Text() const {
    return FText->text();
}
