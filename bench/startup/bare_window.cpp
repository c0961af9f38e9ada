// The least a window can do to show the start page: one GTK window, one web
// view, the embedded page served under a local scheme, the page bootstrap as
// a user script. No menu, no services, no state, no permission check.
//   startup_bare_window <app url> [<certificate to trust for localhost>]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "config/app_context.h"
#include "shell/assets/assets.h"

namespace {

std::string page;

void serve_cb(WebKitURISchemeRequest* request, gpointer) {
  g_autoptr(GInputStream) stream =
      g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  gtk_init(&argc, &argv);
  auto assets = quillory::embedded_assets();
  page = shell::assets::decompress(*assets.get("/index.html")).value();

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve_cb, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        "bare");
  if (argc > 2) {
    g_autoptr(GTlsCertificate) certificate = g_tls_certificate_new_from_file(argv[2], nullptr);
    if (certificate) webkit_web_context_allow_tls_certificate_for_host(context, certificate, "localhost");
  }

  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  std::string script = std::string("window.__QUILLORY_DESKTOP__ = Object.freeze({platform: \"linux\", ") +
                       "version: \"0.1.2\", appUrl: \"" + argv[1] + "\"});";
  g_autoptr(WebKitUserScript) user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 840);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_main();
}
