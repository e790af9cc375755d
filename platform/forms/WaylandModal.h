#pragma once
// Telling a Wayland compositor that a window is a modal dialog of its parent, where the
// compositor offers a way and Qt does not speak it: GNOME's Mutter places a toplevel over its
// parent only when told so through gtk_shell1 (gtk_surface1.set_modal, as GTK's dialogs do);
// elsewhere it knows the parent already (xdg_toplevel.set_parent). Private to platform/forms.
class QWindow;

// Marks `window`, a shown toplevel with a parent, as modal; nothing where the compositor offers
// no such protocol or the platform is not Wayland.
void MarkModalForCompositor(QWindow* window);
