#include "shell/bridge.h"

#include <nlohmann/json.hpp>

namespace calvorin::shell {

std::string bridge_script(const std::string& token) {
  return R"JS((function (token) {
  "use strict";
  if (window.__CALVORIN__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.calvorin;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var listeners = new Map();
  var nextId = 1;

  // Resolves with the JSON value of the reply, rejects with the reply's text.
  function invoke(cmd, args) {
    var text;
    try {
      text = JSON.stringify({ cmd: String(cmd), token: token,
                              args: args === undefined || args === null ? {} : args });
    } catch (e) {
      return Promise.reject("Arguments illisibles pour " + String(cmd) + " : " + String(e && e.message || e));
    }
    return post(text).then(function (raw) {
      var reply = JSON.parse(raw);
      if (reply.ok) return reply.value === undefined ? null : reply.value;
      throw reply.error;
    }, function (e) {
      throw typeof e === "string" ? e : String(e && e.message || e);
    });
  }

  // The callback receives { event, payload }; the result stops listening.
  function listen(event, callback) {
    var name = String(event);
    var id = nextId++;
    var set = listeners.get(name);
    if (!set) { set = new Map(); listeners.set(name, set); }
    set.set(id, callback);
    invoke("plugin:event|listen", { event: name, handler: id }).catch(function () {});
    return function unlisten() {
      if (set.delete(id)) invoke("plugin:event|unlisten", { event: name, eventId: id }).catch(function () {});
    };
  }

  function emit(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set.values()).forEach(function (cb) {
      try { cb({ event: event, payload: payload }); }
      catch (e) { setTimeout(function () { throw e; }); }
    });
  }

  Object.defineProperty(window, "__CALVORIN__", {
    value: Object.freeze({ invoke: invoke, listen: listen, __emit: emit }),
    writable: false, configurable: false, enumerable: false
  });
})()JS" + nlohmann::json(token).dump() + ");";
}

}  // namespace calvorin::shell
