// The web view: the app's own origin served from the embedded assets, the command bridge,
// native events, and the rule that the main view never leaves the app's origin.
#include <cstdlib>
#include <iostream>

#include "assets.hpp"
#include "bridge_script.hpp"
#include "config.hpp"
#include "csp.hpp"
#include "shell.hpp"
#include "url_policy.hpp"

namespace plumdial::linux_shell {

using nlohmann::json;

namespace {

std::string data_dir(const char *base, const char *leaf) {
  gchar *path = g_build_filename(base, "plumdial", leaf, nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

// Follows the origins the shell settled on at start: its own service may sit on another
// port than the build's default.
const std::string &security_policy(const Shell &shell) {
  static const std::string policy =
      content_security_policy({shell.service_origin, shell.identity_origin, config::staging_origin});
  return policy;
}

// Tells the page where its services are before any of its scripts run.
std::string origins_script(const Shell &shell) {
  const json origins{{"service", shell.service_origin}, {"identity", shell.identity_origin}};
  return "Object.defineProperty(window, '__PLUMDIAL_ORIGINS__', {value: Object.freeze(" + origins.dump() +
         "), writable: false, configurable: false});";
}

void finish_with_status(WebKitURISchemeRequest *request, int status, const char *text) {
  GInputStream *stream = g_memory_input_stream_new_from_data(g_strdup(text), -1, g_free);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, -1);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve_asset(WebKitURISchemeRequest *request, gpointer data) {
  const Shell &shell = *static_cast<const Shell *>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_url(uri, config::app_origin)) {
    finish_with_status(request, 404, "Not found");
    return;
  }
  auto path = asset_path_for(webkit_uri_scheme_request_get_path(request));
  const EmbeddedAsset *asset = path ? find_asset(embedded_assets(), *path) : nullptr;
  if (!asset) {
    finish_with_status(request, 404, "Not found");
    return;
  }
  auto body = decompress(*asset);
  if (!body) {
    std::cerr << "Plumdial could not unpack " << *path << "\n";
    finish_with_status(request, 500, "Damaged asset");
    return;
  }
  auto *bytes = new std::string(std::move(*body));
  GInputStream *stream =
      g_memory_input_stream_new_from_data(bytes->data(), static_cast<gssize>(bytes->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "plumdial-bytes", bytes,
                         [](gpointer p) { delete static_cast<std::string *>(p); });
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.data());
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Headers given here replace the response's own, so the type goes in again.
  soup_message_headers_append(headers, "Content-Type", std::string(asset->mime_type).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", security_policy(shell).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers); // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Calls from the page. The reply is owned by the registry's callback until it answers.
gboolean on_command(WebKitUserContentManager *, JSCValue *value, WebKitScriptMessageReply *reply, Shell *shell) {
  gchar *text = jsc_value_to_json(value, 0);
  json message = json::parse(text ? text : "null", nullptr, false);
  g_free(text);

  const char *page_uri = webkit_web_view_get_uri(shell->view);
  const std::string origin = page_uri ? origin_of(page_uri) : std::string();
  // Answered later for asynchronous commands, so hold both the reply and its context.
  webkit_script_message_reply_ref(reply);
  JSCContext *js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  shell->commands.dispatch(origin, message, [reply, js](const CommandResult &answer) {
    if (answer.ok()) {
      const std::string text = answer->dump(-1, ' ', false, json::error_handler_t::replace);
      JSCValue *result = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, result);
      g_object_unref(result);
    } else {
      webkit_script_message_reply_return_error_message(reply, answer.error().message.c_str());
    }
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
  return TRUE;
}

// The chat's voice input asks for the microphone; WebKitGTK refuses every
// request nobody answers. Only the microphone is given, only to the app's own
// page (the view shows nothing else): no camera, no screen, no other kind.
gboolean on_permission_request(WebKitWebView *view, WebKitPermissionRequest *request, Shell *) {
  const char *uri = webkit_web_view_get_uri(view);
  const bool own_page = uri && is_app_url(uri, config::app_origin);
  if (own_page && WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto *media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_audio_device(media) &&
        !webkit_user_media_permission_is_for_video_device(media)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
  }
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView *, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type,
                          Shell *shell) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto *action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_url(target, config::app_origin)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // New windows go to the system browser, through the same gate as the page's own opener.
    shell->commands.dispatch(config::app_origin, json{{"cmd", "opener_open_url"}, {"args", {{"url", target}}}},
                             [target](const CommandResult &answer) {
                               if (!answer.ok())
                                 std::cerr << "Plumdial did not open " << printable(target) << ": "
                                           << answer.error().message << "\n";
                             });
  } else {
    std::cerr << "Plumdial kept its window on its own page instead of opening " << printable(target) << "\n";
  }
  return TRUE;
}

gboolean on_button_press(GtkWidget *, GdkEventButton *event, Shell *shell) {
  if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
    if (shell->last_press) gdk_event_free(shell->last_press);
    shell->last_press = gdk_event_copy(reinterpret_cast<GdkEvent *>(event));
  }
  return FALSE;
}

// The page may not close the app's window; under automation the driver's close ends the app.
void on_view_close(WebKitWebView *, Shell *shell) {
  if (shell->automation) g_application_quit(G_APPLICATION(shell->app));
}

WebKitWebView *on_automation_create_view(WebKitAutomationSession *, Shell *shell) { return shell->view; }

void on_automation_started(WebKitWebContext *, WebKitAutomationSession *session, Shell *shell) {
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, config::product_name.data());
  webkit_application_info_set_version(info, 0, 1, 19);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), shell);
}

} // namespace

WebKitWebView *create_web_view(Shell &shell) {
  const std::string data = data_dir(g_get_user_data_dir(), "webkit");
  const std::string cache = data_dir(g_get_user_cache_dir(), "webkit");
  // A persistent data manager keeps local storage (session, zoom, snapshots) across runs.
  WebKitWebsiteDataManager *manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  shell.context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // One page from the app's own memory, never navigated away from: no cache of resources
  // in the web and network processes, no pages kept for going back.
  webkit_web_context_set_cache_model(shell.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Not registered as a local scheme: that would break module scripts.
  webkit_web_context_register_uri_scheme(shell.context, config::app_scheme.data(), serve_asset, &shell, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(shell.context),
                                                        config::app_scheme.data());
  if (shell.automation) {
    webkit_web_context_set_automation_allowed(shell.context, TRUE);
    g_signal_connect(shell.context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  const std::string allowed = std::string(config::app_origin) + "/*";
  const gchar *allow_list[] = {allowed.c_str(), nullptr};
  WebKitUserScript *script = webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string origins = origins_script(shell);
  script = webkit_user_script_new(origins.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_command), &shell);

  WebKitSettings *settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, g_getenv("PLUMDIAL_DEVTOOLS") != nullptr);
  // The start-up benchmark reads the page's console through standard output.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              g_getenv("PLUMDIAL_CONSOLE_TO_STDOUT") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, TRUE);

  auto *view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            shell.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shell);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &shell);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &shell);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &shell);
  shell.view = view;

  const std::string entry = std::string(config::app_origin) + "/" + std::string(config::entry);
  webkit_web_view_load_uri(view, entry.c_str());
  return view;
}

void emit_event(Shell &shell, const std::string &event, const json &payload) {
  if (!shell.view) return;
  const std::string script = "window.__PLUMDIAL_EMIT__ && window.__PLUMDIAL_EMIT__(" + json(event).dump() + ", " +
                             payload.dump(-1, ' ', false, json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(shell.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace plumdial::linux_shell
