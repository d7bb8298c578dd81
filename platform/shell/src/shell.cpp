/*
 * Runs the application's one window: `Builder` collects the options, and `run` builds the state,
 * starts the GTK loop and blocks until it ends. The window is created from an idle callback inside
 * that loop. Ways of closing it meet in `on_window_destroy`, which settles the exit code and quits
 * the loop. `ShellState` lives on the stack of `run`; signal handlers get its address, and other
 * code reaches it through `current_shell`, which is null outside a run.
 */
#include "kivo/shell/shell.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "callback_guard.hpp"
#include "kivo/log/exception_text.hpp"
#include "kivo/log/log.hpp"
#include "kivo/shell/executable_dir.hpp"
#include "kivo/shell/gpu_devices.hpp"
#include "kivo/shell/navigation.hpp"
#include "main_queue.hpp"
#include "shell_state.hpp"

namespace kivo::shell {
namespace {

// Set and cleared by `Builder::run`. A job that was queued earlier must test it before use.
ShellState* g_shell = nullptr;
constexpr int kResizeBorder = 6;  // pixels at the window's edges that start a resize

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // FALSE leaves the decision on responses to WebKit. It must come first, as such a decision is
  // not a navigation decision and the cast below would not fit.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto modifiers = webkit_navigation_action_get_modifiers(action);
  // A click with Ctrl or Shift held counts as a wish for a new window, even on a plain link; a
  // script's own navigation does not.
  const bool new_window =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      (webkit_navigation_action_is_user_gesture(action) && (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0);
  switch (decide_navigation(uri == nullptr ? "" : uri, new_window)) {
    case NavigationDecision::Allow: webkit_policy_decision_use(decision); break;
    case NavigationDecision::OpenExternally:
      // `uri` is not null here, since the empty text that stands in for null is no external
      // address.
      guard_callback("navigation", [&] { open_externally(uri, Responder()); });  // nobody to tell
      webkit_policy_decision_ignore(decision);
      break;
    case NavigationDecision::Ignore: webkit_policy_decision_ignore(decision); break;
  }
  return TRUE;
}

// Null refuses the new view, so a script that opens a window gets none.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// An undecorated window has no frame to grab: a press near an edge starts a resize.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS || !shell.context.window.resizable) return FALSE;
  // A maximized window has no edge to drag.
  if (gtk_window_is_maximized(GTK_WINDOW(shell.window))) return FALSE;
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  const bool left = event->x < kResizeBorder;
  // In a window 800 pixels wide the left strip covers x from 0 up to 6 and the right one starts at
  // 794.
  const bool right = event->x >= width - kResizeBorder;
  const bool top = event->y < kResizeBorder;
  const bool bottom = event->y >= height - kResizeBorder;
  if (!(left || right || top || bottom)) return FALSE;
  GdkWindowEdge edge = GDK_WINDOW_EDGE_SOUTH;
  // Top and bottom are tested first so that corners give a diagonal edge. In the last branch
  // neither holds, so the edge is west or else east.
  if (top)
    edge = left ? GDK_WINDOW_EDGE_NORTH_WEST : right ? GDK_WINDOW_EDGE_NORTH_EAST : GDK_WINDOW_EDGE_NORTH;
  else if (bottom)
    edge = left ? GDK_WINDOW_EDGE_SOUTH_WEST : right ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_SOUTH;
  else
    edge = left ? GDK_WINDOW_EDGE_WEST : GDK_WINDOW_EDGE_EAST;
  // The window manager takes over the drag and needs the position on the screen, not within the
  // widget.
  gtk_window_begin_resize_drag(GTK_WINDOW(shell.window), edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
  // The page does not see a press that started a resize.
  return TRUE;
}

// The window manager's close goes through the page, so that its pending work is sent first.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  // TRUE keeps GTK from destroying the window now. FALSE lets it go on, which leads to
  // `on_window_destroy`.
  return offer_close_to_page(*static_cast<ShellState*>(data)) ? TRUE : FALSE;
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  // Null once the window is gone, so a late close does nothing.
  if (shell.window != nullptr) gtk_widget_destroy(shell.window);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  stop_close_wait(shell);
  // The widgets are going away, so both pointers are cleared; `request_exit` and
  // `save_window_picture` test them before use.
  shell.window = nullptr;
  shell.view = nullptr;
  // A code set by `request_exit` stays; a plain close gives 0.
  if (!shell.exit_code) shell.exit_code = 0;
  gtk_main_quit();
}

// A WebDriver session asks for a browsing context: it gets the one window's web view.
WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<ShellState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& shell = *static_cast<ShellState*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell.context.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // Must be connected before the session asks for its view, or there is nothing to hand out.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), &shell);
}

// The caller owns the context returned. The identifier names the folders under the user's data and
// cache directories, so changing it starts with empty storage.
WebKitWebContext* make_web_context(ShellState& shell) {
  // Local storage and the page's other data are kept between runs.
  char* data_dir = g_build_filename(g_get_user_data_dir(), shell.context.identifier.c_str(), nullptr);
  char* cache_dir = g_build_filename(g_get_user_cache_dir(), shell.context.identifier.c_str(), nullptr);
  WebKitWebsiteDataManager* manager =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // WebKit's smallest cache; the page's own files come from memory anyway.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  const std::string scheme(kPageScheme);
  // `shell` is passed by address without a free function, so it must outlive the requests of this
  // context.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), handle_scheme_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Makes WebKit treat the page's scheme as secure, like https, and the next call lets requests to
  // it follow the CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  if (shell.context.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return context;
}

// Without a GPU, the page is drawn without GPU compositing: on the software rasteriser that
// path shows the page several times sooner and draws the timeline several times faster.
void choose_drawing(WebKitSettings* settings) {
  const auto devices = egl_devices();
  // An unknown device list leaves WebKit's default in place; only a list without a usable GPU
  // changes it.
  if (!devices || !draw_without_gpu(*devices)) return;
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  log::info("kivo_shell", "no GPU: the page is drawn without GPU compositing");
}

void create_window(ShellState& shell, const std::vector<std::string>& user_scripts) {
  const auto& config = shell.context.window;
  WebKitWebContext* web_context = make_web_context(shell);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge and the scripts join the content manager before the view exists, so they are ready
  // for the first page load.
  connect_bridge(shell, content);
  for (const auto& source : user_scripts) {
    // Runs in the top frame only, once the document has been parsed; embedded frames do not get
    // it.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // The page plays audio without waiting for a gesture.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  // The automation flag can only be given at construction, as can the context and the content
  // manager.
  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            content, "website-policies", policies, "is-controlled-by-automation",
                                            shell.context.automation ? TRUE : FALSE, nullptr));
  // The view holds its own references now, so the local ones are dropped.
  g_object_unref(policies);
  g_object_unref(content);
  g_object_unref(web_context);

  WebKitSettings* settings = webkit_web_view_get_settings(shell.view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // WebKit's WebDriver screenshot never answers when the page is drawn without compositing:
  // a window driven for tests keeps WebKit's own drawing path.
  if (!shell.context.automation) choose_drawing(settings);

  // Connected before `run` loads the page, so the first navigation already passes through
  // `on_decide_policy`.
  g_signal_connect(shell.view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(shell.view, "create", G_CALLBACK(on_create), &shell);
  g_signal_connect(shell.view, "close", G_CALLBACK(on_view_close), &shell);
  g_signal_connect(shell.view, "button-press-event", G_CALLBACK(on_button_press), &shell);
  watch_page_process(shell);
  if (config.file_drop) connect_file_drop(shell);

  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(shell.window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  gtk_window_set_decorated(window, config.decorations);
  gtk_window_set_resizable(window, config.resizable);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // The view asks for the same minimum as the window hints, so the layout does not depend on the
  // window manager honouring them.
  gtk_widget_set_size_request(GTK_WIDGET(shell.view), config.min_width, config.min_height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  // "delete-event" is a request that can be refused; "destroy" is final and also follows from
  // gtk_widget_destroy, which skips the request.
  g_signal_connect(shell.window, "delete-event", G_CALLBACK(on_delete), &shell);
  g_signal_connect(shell.window, "destroy", G_CALLBACK(on_window_destroy), &shell);
  gtk_widget_show_all(shell.window);
  gtk_window_present(window);
}

}  // namespace

bool ShellState::has(Plugin plugin) const { return std::ranges::find(plugins, plugin) != plugins.end(); }

ShellState* current_shell() { return g_shell; }

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(plugin);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  // A second call replaces the hook, and likewise the handler below, whereas plugins and scripts
  // add up.
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::user_script(std::string source) {
  user_scripts_.push_back(std::move(source));
  return *this;
}

// Blocks until the window is gone. The result is the exit code, or a text if the start failed.
std::expected<int, std::string> Builder::run(const Context& context) {
  if (g_shell != nullptr) return std::unexpected(std::string("the shell is already running"));
  // The check variant returns false without a display, where gtk_init would end the program.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the display"));
  g_set_application_name(context.product_name.c_str());

  ShellState shell;
  shell.context = context;
  shell.plugins = plugins_;
  shell.handler = handler_;
  shell.app = std::make_shared<AppHandle>(
      [](const std::string& event, const nlohmann::json& payload) {
        // Events may come from other threads, so copies of the name and the payload travel to the
        // main thread. The shell is tested there, when the job runs, as it may have ended since.
        post_to_main([event, payload] {
          if (g_shell != nullptr) deliver_event(*g_shell, event, payload);
        });
      },
      executable_dir());
  g_shell = &shell;

  struct Start {
    ShellState* shell;
    SetupHook setup;
    std::vector<std::string> scripts;
  };
  // The callback owns this through a unique_ptr, so it is freed on success and on failure alike.
  auto* start = new Start{&shell, setup_, user_scripts_};
  // When the loop is ready: the window, the page's load, then the setup hook. The web process
  // starts meanwhile; no invoke can arrive before setup has finished, since the bridge answers
  // on this thread only after this callback.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        std::unique_ptr<Start> begin(static_cast<Start*>(data));
        auto& state = *begin->shell;
        try {
          create_window(state, begin->scripts);
          const auto uri = fmt::format("{}/{}", kPageOrigin, state.context.start_page);
          // Only starts the load; it goes on in the main loop after this callback has returned.
          webkit_web_view_load_uri(state.view, uri.c_str());
          if (begin->setup) begin->setup(*state.app);
        } catch (...) {
          // Making the text can fail too; an empty text then still marks the start as failed.
          guard_callback("setup", [&] { state.start_failure = log::exception_text(std::current_exception()); });
          if (!state.start_failure) state.start_failure.emplace();
          if (state.window != nullptr) {
            // Destroying the window quits the loop through `on_window_destroy`. Without a window
            // nothing else would, hence the direct call.
            gtk_widget_destroy(state.window);
          } else {
            gtk_main_quit();
          }
        }
        return G_SOURCE_REMOVE;
      },
      start, nullptr);

  if (!shell.exit_code) gtk_main();
  // The application's objects go while `shell` and `g_shell` are still valid, so their destructors
  // can still use them.
  shell.app->clear_state();
  g_shell = nullptr;
  // Tested before the exit code, which the destroyed window has already set to 0.
  if (shell.start_failure) return std::unexpected(fmt::format("setup failed: {}", *shell.start_failure));
  return shell.exit_code.value_or(0);
}

void request_exit(int code) {
  // Posted, so it can be called from any thread, and a signal handler that calls it has returned
  // before its widget is destroyed.
  post_to_main([code] {
    if (g_shell == nullptr) return;
    // Set before the window goes, as `on_window_destroy` only fills in a missing code.
    g_shell->exit_code = code;
    if (g_shell->window != nullptr) {
      gtk_widget_destroy(g_shell->window);
    } else {
      gtk_main_quit();
    }
  });
}

void save_window_picture(const std::filesystem::path& file,
                         std::function<void(std::expected<void, std::string>)> done) {
  // Here `done` runs before the function returns; otherwise it runs later from the main loop. Must
  // be called on the main thread, since it uses the web view.
  if (g_shell == nullptr || g_shell->view == nullptr) return done(std::unexpected(std::string("no window")));
  struct Pending {
    std::filesystem::path file;
    std::function<void(std::expected<void, std::string>)> done;
  };
  // The page's own rendering: the window holds nothing but the web view.
  webkit_web_view_get_snapshot(
      g_shell->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Freed when the callback ends, even if `done` throws.
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        cairo_status_t status = CAIRO_STATUS_SUCCESS;
        if (surface != nullptr) {
          // Written and released before the guard, so an exception from `done` cannot leak the
          // surface.
          status = cairo_surface_write_to_png(surface, pending->file.c_str());
          cairo_surface_destroy(surface);
        }
        guard_callback("window picture", [&] {
          // A missing picture is reported first, as `status` still says success then. The message
          // is copied into the result, so `error` is freed only after `done` has run.
          if (surface == nullptr)
            return pending->done(std::unexpected(error != nullptr ? error->message : "no picture"));
          if (status != CAIRO_STATUS_SUCCESS) return pending->done(std::unexpected(cairo_status_to_string(status)));
          pending->done({});
        });
        g_clear_error(&error);
      },
      new Pending{file, std::move(done)});
}

}  // namespace kivo::shell
