// The desktop's URL opener on Linux desktops: xdg-open, and the desktop portal's OpenURI when
// xdg-open cannot reach a browser (not installed, or without the tools it needs, as in a
// sandbox or a minimal Wayland session). The URL goes as one argument of an argument vector or
// as a D-Bus string, so nothing in it can reach a shell.
#include "ui/OpenLink.h"

#include <gio/gio.h>
#include <wx/process.h>
#include <wx/string.h>
#include <wx/utils.h>

#include <cstdio>
#include <memory>
#include <string>

namespace qh::ui {
namespace {

// What a portal request carries from one asynchronous step to the next.
struct SPortalRequest {
    std::string url;
};

void Report(const SPortalRequest& request, GError* error) {
    // Nobody is waiting on the answer (the link counts as visited anyway): stderr is all there is.
    std::fprintf(stderr, "quaverhound: the desktop portal could not open %s: %s\n",
                 request.url.c_str(), error ? error->message : "no answer");
    if (error)
        g_error_free(error);
}

void OnPortalAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SPortalRequest> request(static_cast<SPortalRequest*>(data));
    GDBusConnection* bus = G_DBUS_CONNECTION(source);
    GError* error = nullptr;
    // The portal answers with the handle of a request whose outcome (the user's choice of an
    // application, if asked) is its own business: the handing over is what we wait for.
    if (GVariant* handle = g_dbus_connection_call_finish(bus, result, &error))
        g_variant_unref(handle);
    else
        Report(*request, error);
    g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
    g_object_unref(bus);
}

void OnConnected(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SPortalRequest> request(static_cast<SPortalRequest*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
    if (bus == nullptr) {
        Report(*request, error);
        return;
    }
    const std::string& url = request->url;
    g_dbus_connection_call(bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.OpenURI", "OpenURI",
                           g_variant_new("(ss@a{sv})", "", url.c_str(),
                                         g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           OnPortalAnswered, request.release());
}

void OnBusFound(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SPortalRequest> request(static_cast<SPortalRequest*>(data));
    GError* error = nullptr;
    auto* address = static_cast<gchar*>(g_task_propagate_pointer(G_TASK(result), &error));
    if (address == nullptr) {
        Report(*request, error);
        return;
    }
    // A connection of our own rather than GIO's shared session bus: that one ends the process
    // when the bus goes away, and a recording must outlive a restarted session bus.
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, OnConnected, request.release());
    g_free(address);
}

void FindSessionBus(GTask* task, gpointer, gpointer, GCancellable*) {
    GError* error = nullptr;
    if (gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error))
        g_task_return_pointer(task, address, g_free);
    else
        g_task_return_error(task, error);
}

void AskThePortal(const std::string& url) {
    // Finding the session bus may mean starting one (X11 autolaunch), which takes its time: off
    // the UI thread. The answers come back on the main context the toolkit runs.
    GTask* task = g_task_new(nullptr, nullptr, OnBusFound, new SPortalRequest{url});
    g_task_run_in_thread(task, FindSessionBus);
    g_object_unref(task);
}

// Sees how xdg-open ended: it exits with failure when it found no way to a browser.
class CXdgOpenWatch : public wxProcess {
public:
    explicit CXdgOpenWatch(std::string url) : m_url(std::move(url)) {}

    void OnTerminate(int, int status) override {
        if (status != 0)
            AskThePortal(m_url);
        delete this;  // nobody else holds it: the caller forgot it once xdg-open started
    }

    const std::string& Url() const { return m_url; }

private:
    std::string m_url;
};

}  // namespace

void OpenInBrowser(const wxString& url) {
    const wxScopedCharBuffer utf8 = url.utf8_str();
    const char* argv[] = {"xdg-open", utf8.data(), nullptr};
    auto* watch = new CXdgOpenWatch(std::string(utf8.data(), utf8.length()));
    // A missing xdg-open shows as a failed exec in the child (an exit status, seen above); a 0
    // here means not even the child could be made, and then no termination will be reported.
    if (wxExecute(argv, wxEXEC_ASYNC | wxEXEC_HIDE_CONSOLE, watch) == 0) {
        const std::string failed = watch->Url();
        delete watch;
        AskThePortal(failed);
    }
}

}  // namespace qh::ui
