// A Wayland compositor may offer no seat at all (a kiosk, a headless session, a remote desktop
// before anyone connects). GDK then has no pointer, and its Wayland device manager dereferences
// the missing seat when asked for the "client pointer"; wxDialog::ShowModal asks for it on
// every modal dialog (to release a mouse grab), so the program crashed before its window came
// up. Linked into the executable, this definition stands in for GDK's: with no seat there is
// no pointer and no grab to release, so it answers "none" (the callers' GDK functions accept
// that with a warning) and otherwise hands over to GDK.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <gdk/gdk.h>

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
extern "C" GdkDevice* gdk_device_manager_get_client_pointer(GdkDeviceManager* manager) {
    using Real = GdkDevice* (*)(GdkDeviceManager*);
    static const Real real =
        reinterpret_cast<Real>(dlsym(RTLD_NEXT, "gdk_device_manager_get_client_pointer"));
    if (manager != nullptr &&
        gdk_display_get_default_seat(gdk_device_manager_get_display(manager)) == nullptr)
        return nullptr;
    return real != nullptr ? real(manager) : nullptr;
}
G_GNUC_END_IGNORE_DEPRECATIONS
