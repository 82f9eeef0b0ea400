// Loaded by the engine into the page's own process: hands our page the long
// stored values the window gave it in shared memory, so that megabytes of
// records are not carried over a request (tens of milliseconds a megabyte).
// The page asks with the token of its state script; a value is given once,
// and only for that token: anything else falls back to the request.
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr char kOrigin[] = "calvorin://localhost/";
constexpr char kMessage[] = "calvorin:valeurs-longues";
constexpr char kFunction[] = "__calvorinValeurLongue";

struct Snapshot {
  double token = 0;
  void* base = nullptr;
  std::size_t size = 0;
  // The values not given yet: offset and length in bytes.
  std::map<std::string, std::pair<std::size_t, std::size_t>> values;
  ~Snapshot() {
    if (base) munmap(base, size);
  }
};

// Per page of this process, by its id.
std::map<guint64, std::unique_ptr<Snapshot>>& snapshots() {
  static auto* all = new std::map<guint64, std::unique_ptr<Snapshot>>();
  return *all;
}

// Global context of our page's main frame → its page's id.
std::map<JSGlobalContextRef, guint64>& pages() {
  static auto* all = new std::map<JSGlobalContextRef, guint64>();
  return *all;
}

// __calvorinValeurLongue(key, token): the text, or null. The texts are kept
// as UTF-16 units: the engine's string is a copy of them, no decoding.
JSValueRef read_value(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*) {
  auto page = pages().find(JSContextGetGlobalContext(ctx));
  if (page == pages().end() || argc < 2 || !JSValueIsString(ctx, argv[0]) || !JSValueIsNumber(ctx, argv[1]))
    return JSValueMakeNull(ctx);
  auto& all = snapshots();
  auto it = all.find(page->second);
  const double token = JSValueToNumber(ctx, argv[1], nullptr);
  if (it == all.end() || it->second->token != token) return JSValueMakeNull(ctx);
  JSStringRef k = JSValueToStringCopy(ctx, argv[0], nullptr);
  if (!k) return JSValueMakeNull(ctx);
  std::string key(JSStringGetMaximumUTF8CStringSize(k), '\0');
  const std::size_t n = JSStringGetUTF8CString(k, key.data(), key.size());
  JSStringRelease(k);
  key.resize(n > 0 ? n - 1 : 0);
  Snapshot& s = *it->second;
  auto v = s.values.find(key);
  if (v == s.values.end()) return JSValueMakeNull(ctx);
  JSStringRef text =
      JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(static_cast<const char*>(s.base) + v->second.first),
                                   v->second.second / sizeof(JSChar));
  JSValueRef value = JSValueMakeString(ctx, text);
  JSStringRelease(text);
  // Given once: the mapping goes with the last one.
  s.values.erase(v);
  if (s.values.empty()) all.erase(it);
  return value;
}

// Our page's main frame only: another origin's frame never sees the function.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || std::strncmp(uri, kOrigin, sizeof kOrigin - 1) != 0) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef ctx = webkit_frame_get_javascript_context_for_script_world(frame, world);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!ctx) return;
  pages()[ctx] = webkit_web_page_get_id(page);
  JSStringRef name = JSStringCreateWithUTF8CString(kFunction);
  JSObjectRef fn = JSObjectMakeFunctionWithCallback(ctx, name, read_value);
  JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), name, fn, kJSPropertyAttributeDontEnum, nullptr);
  JSStringRelease(name);
}

// (token, [(key, offset, length)]) and the shared memory holding the texts,
// in UTF-16 units (offsets and lengths in bytes).
gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kMessage) != 0) return FALSE;
  // Answered at once: the window waits for nothing.
  webkit_user_message_send_reply(message, webkit_user_message_new(kMessage, nullptr));
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  const guint64 id = webkit_web_page_get_id(page);
  snapshots().erase(id);
  if (!params || !fds || !g_variant_is_of_type(params, G_VARIANT_TYPE("(da(stt))")) || g_unix_fd_list_get_length(fds) != 1)
    return TRUE;
  int fd = g_unix_fd_list_get(fds, 0, nullptr);
  if (fd < 0) return TRUE;
  struct stat st {};
  auto s = std::make_unique<Snapshot>();
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    s->size = static_cast<std::size_t>(st.st_size);
    void* p = mmap(nullptr, s->size, PROT_READ, MAP_SHARED, fd, 0);
    s->base = p == MAP_FAILED ? nullptr : p;
  }
  close(fd);
  if (!s->base) return TRUE;
  GVariantIter* entries = nullptr;
  g_variant_get(params, "(da(stt))", &s->token, &entries);
  const char* key = nullptr;
  guint64 offset = 0, length = 0;
  while (g_variant_iter_next(entries, "(&stt)", &key, &offset, &length))
    if (offset <= s->size && length <= s->size - offset) s->values[key] = {offset, length};
  g_variant_iter_free(entries);
  if (!s->values.empty()) snapshots()[id] = std::move(s);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
